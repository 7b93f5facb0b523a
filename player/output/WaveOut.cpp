/*
 * Guards the prepared flag of wave-out blocks, checks PCM formats and picks the device to play on,
 * trying the sound server first unless the environment forces the null device.
 */
#include "player/output/WaveOut.h"

#include <cstdlib>
#include <cstring>

namespace output {

bool IWaveOut::PrepareHeader(WAVEHDR* pHeader) {
  if (pHeader == nullptr || pHeader->lpData == nullptr) return false;
  pHeader->dwFlags.fetch_or(WHDR_PREPARED);
  return true;
}

bool IWaveOut::UnprepareHeader(WAVEHDR* pHeader) {
  if (pHeader == nullptr) return false;
  // A queued block keeps its flags unchanged, so the caller must not release it yet.
  if ((pHeader->dwFlags.load() & WHDR_INQUEUE) != 0) return false;
  pHeader->dwFlags.fetch_and(~WHDR_PREPARED);
  return true;
}

bool IWaveOut::IsValidFormat(const WAVEFORMATEX& wfx) {
  // At 44100 Hz in stereo the block must be 2 * 2 = 4 bytes and the rate 4 * 44100 = 176400.
  return wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.wBitsPerSample == 16 && wfx.nChannels >= 1 &&
         wfx.nChannels <= 8 && wfx.nSamplesPerSec >= 1000 && wfx.nSamplesPerSec <= 384000 &&
         wfx.nBlockAlign == wfx.nChannels * 2 && wfx.nAvgBytesPerSec == wfx.nBlockAlign * wfx.nSamplesPerSec;
}

bool NullAudioForced() {
  const char* value = std::getenv("MORVANE_AUDIO");
  return value != nullptr && std::strcmp(value, "null") == 0;
}

std::unique_ptr<IWaveOut> OpenDefaultWaveOut(const WAVEFORMATEX& wfx, WaveOutCallback callback) {
  if (!IWaveOut::IsValidFormat(wfx)) return nullptr;
  if (!NullAudioForced()) {
    bool answered = false;
    std::unique_ptr<IWaveOut> pulse = OpenPulseWaveOut(wfx, callback, answered);
    if (pulse) return pulse;
    // A refusal by the server is passed on as null; falling back would play in silence instead.
    if (answered) return nullptr;
  }
  // No server answered (or none is wanted): play into the null device, so that
  // playback still runs in real time.
  auto null = std::make_unique<CNullWaveOut>();
  if (!null->Open(wfx, callback)) return nullptr;
  return null;
}

}  // namespace output
