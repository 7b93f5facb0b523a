#pragma once
// 16-bit PCM formats and their byte counts, for the sound output tests.
#include <cstdint>

#include "player/output/WaveOut.h"

namespace soundtest {

inline WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate) {
  WAVEFORMATEX wfx;
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<uint16_t>(channels * 2);
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * rate;
  return wfx;
}

// Bytes of ms milliseconds of the format.
inline int Bytes(const WAVEFORMATEX& wfx, int ms) {
  return static_cast<int>(wfx.nAvgBytesPerSec * static_cast<uint32_t>(ms) / 1000);
}

}  // namespace soundtest
