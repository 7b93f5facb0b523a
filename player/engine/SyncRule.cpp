// The synchronisation rule (see SyncRule.h): pure functions, no state.
#include "player/engine/SyncRule.h"

#include <algorithm>

namespace engine {

Speed SpeedOfMode(int nMode) {
  switch (nMode) {
    case 1:
      return {1, 4};
    case 2:
      return {1, 2};
    case 3:
      return {2, 1};
    case 4:
      return {4, 1};
    default:
      return {1, 1};
  }
}

Delays ComputeDelays(const ClockReading& clock, int64_t llPictureMs, int64_t llSoundMs, Speed speed) {
  Delays d;
  // Media time ahead of the clock, as wall-clock time at this speed.
  const auto wallMs = [&](int64_t llAhead) {
    return std::min<int64_t>(llAhead * speed.nDen / std::max(speed.nNum, 1), kLongestWaitMs);
  };
  if (llPictureMs != kNoTime) {
    if (clock.llMs == kNoTime) {
      d.bStartClock = true;
    } else {
      const int64_t ahead = llPictureMs - clock.llMs;
      if (ahead > kClockJumpMs && !clock.bSound) {
        d.bStartClock = true;
      } else if (ahead > 0) {
        d.llVideoMs = wallMs(ahead);
      } else if (-ahead > kLatePictureMs) {
        // At another speed nothing is heard: pictures that cannot keep up set
        // the pace instead of being skipped, and the sound follows them, so
        // that back at normal speed both go on from the same place.
        const bool bNormal = speed.nNum == speed.nDen;
        if (!clock.bSound && !bNormal) {
          d.bStartClock = true;
        } else {
          d.bDropPicture = true;
        }
      }
    }
  }
  if (llSoundMs != kNoTime) {
    if (clock.llMs == kNoTime) {
      d.llAudioMs = kNoTime;
    } else {
      const int64_t ahead = llSoundMs - clock.llMs;
      if (ahead > 0) {
        // A clock that stands still (stepping) is waited for, not polled.
        d.llAudioMs = clock.bRunning ? wallMs(ahead) : kNoTime;
      } else if (-ahead > kLateSoundMs) {
        d.bDropSound = true;
      }
    }
  }
  return d;
}

}  // namespace engine
