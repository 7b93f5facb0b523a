#pragma once
// The synchronisation rule: how long the next picture and the next block of
// sound wait, from the playback clock, their own times and the speed. Kept
// pure, apart from the threads that follow it, so that it reads at a glance
// and is tested as a table.
#include <cstdint>

namespace engine {

// "No time": a clock not yet started, or no picture / no sound to place.
inline constexpr int64_t kNoTime = INT64_MIN;

// A picture more than this behind the clock is not worth showing.
inline constexpr int64_t kLatePictureMs = 100;
// Sound more than this behind the clock is skipped rather than played late,
// which would hold every picture back by as much.
inline constexpr int64_t kLateSoundMs = 200;
// Pictures this far ahead of a clock that is not the sound (a source without
// sound, or before sound is heard) come from a camera that paused: the gap is
// crossed at once instead of showing a frozen picture for its length.
inline constexpr int64_t kClockJumpMs = 3000;
// Longest single wait; the wait is worked out again after it, so that a clock
// that moves in the meantime (sound starting, a seek) is followed.
inline constexpr int64_t kLongestWaitMs = 1000;

// Playback speed as a fraction of normal.
struct Speed {
  int nNum = 1;
  int nDen = 1;
};
// The speed of a mode of CPlayEngine::SetSpeed (0 normal, 1 X0.25, 2 X0.5, 3 X2, 4 X4).
Speed SpeedOfMode(int nMode);

struct ClockReading {
  int64_t llMs = kNoTime;  // the playback clock now, in media ms
  bool bSound = false;     // read from the sound being heard
  bool bRunning = true;    // false: it stands still (stepping)
};

struct Delays {
  // Wall-clock ms the picture waits before it is shown.
  int64_t llVideoMs = 0;
  // Wall-clock ms the sound block waits before it is written; kNoTime: until
  // the clock starts (the first picture starts it).
  int64_t llAudioMs = 0;
  bool bDropPicture = false;  // too late: skip it
  bool bStartClock = false;   // the picture starts the clock at its own time
  bool bDropSound = false;    // too late: skip it
};

// llPictureMs / llSoundMs: the times of the next picture and sound block, or
// kNoTime for the one not asked about.
Delays ComputeDelays(const ClockReading& clock, int64_t llPictureMs, int64_t llSoundMs, Speed speed);

}  // namespace engine
