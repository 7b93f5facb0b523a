#pragma once
// What the null sound devices of this process played, kept on request so that
// tests and tools can listen to it: each unbroken stretch of sound as it was
// heard, with the moment its first sample played. A stretch ends where the
// sound stopped (paused, reset, run dry, closed); the next one starts when
// sound is heard again. Nothing is kept unless asked for.
#include <cstdint>
#include <vector>

namespace output {

struct HeardStretch {
  int device = 0;         // which device played it, numbered from 1 in opening order
  double dStartMs = 0;    // the moment of its first sample, on platform::NowMs()'s clock
  int nRate = 0;          // samples per second per channel
  int nChannels = 0;
  std::vector<int16_t> samples;  // as heard, channels interleaved

  int64_t Frames() const { return nChannels > 0 ? static_cast<int64_t>(samples.size()) / nChannels : 0; }
  double EndMs() const { return nRate > 0 ? dStartMs + static_cast<double>(Frames()) * 1000.0 / nRate : dStartMs; }
};

// Starts keeping (what was kept before is dropped) or stops.
void KeepNullSound(bool bKeep);
// Everything kept so far, in the order the stretches started; the stretch
// still playing holds what has been heard of it up to the last finished block,
// pause or reset.
std::vector<HeardStretch> NullSoundHeard();

}  // namespace output
