#pragma once
// The playback clock: one lock, callable from any thread.
//
// Sound is the clock while it is heard; otherwise (no sound, another speed,
// before the sound starts, a gap in it) the clock runs from the wall clock at
// the playback speed, started by a picture at its own time, and stands still
// while frozen (paused, stepping). While sound is heard its play head is the
// clock and the wall-clock anchor follows it, so the clock goes on without a
// jump when the sound stops.
//
// The clock also keeps the seek generation, because the two must change
// together: sound decoded before a seek never becomes the clock after it.
#include <atomic>
#include <cstdint>

#include "platform/Lock.h"
#include "player/engine/SyncRule.h"
#include "player/output/SoundOut.h"

namespace engine {

// What the clock asks of the sound output (a fake one in the clock's tests).
class ISoundHead {
 public:
  virtual ~ISoundHead() = default;
  // How far the output has played, from one reading of the device.
  virtual bool GetPlayback(CSoundOut::Playback& out) = 0;
  // The output's epoch, changed by every reset of the output.
  virtual uint32_t Epoch() = 0;
};

class Clock {
 public:
  // now: the wall clock in ms (the clock's tests give a fake one).
  explicit Clock(int64_t (*now)() = nullptr);

  // The sound output the clock follows while it is heard; null: no sound.
  // Set before the threads start.
  void AttachSound(ISoundHead* pHead);

  // The clock now (and the anchor follows the heard sound).
  ClockReading Read();
  // The last reading, after reading it again: for the owner's position.
  int64_t Position();

  // A picture starts the clock at its own time; true when the clock was not
  // running or now stands further on than it did (news for sound waiting on it).
  bool StartAt(int64_t llMs);
  // Stands still at llMs (a stepped picture).
  void FreezeAt(int64_t llMs);
  // StartAt and FreezeAt for a picture of seek generation nGeneration: false,
  // and the clock untouched, when a seek has made the picture old.
  bool StartFor(uint32_t nGeneration, int64_t llMs, bool& bNews);
  bool FreezeFor(uint32_t nGeneration, int64_t llMs);
  // Stands still where it is now (pause, stepping); nothing when not started.
  void FreezeHere();
  // A frozen clock runs on from where it stands.
  void Resume();
  // The clock waits for the next picture to start it again.
  void Release();
  // Goes on from where it is, at the speed of the mode.
  void SetSpeed(int nMode);
  int SpeedMode() const { return m_nSpeedMode.load(); }
  Speed CurrentSpeed() const { return SpeedOfMode(m_nSpeedMode.load()); }

  // The heard sound no longer belongs to the blocks that come next (a seek, a
  // pause that lost the sound, another speed, a stretch without sound).
  void LoseSound();
  // Sound goes on from what the output holds: it has been picked up by the
  // clock, plays at normal speed and has not run dry.
  bool SoundFlows();

  // A seek: a new generation, the clock waits for the seek's first picture at
  // llTargetMs, and sound of the new generation starts at llTargetMs.
  // Returns the new generation.
  uint32_t Restart(int64_t llTargetMs);
  uint32_t Generation() const { return m_nGeneration.load(); }
  // Where the sound of generation nGeneration starts; false when a seek has
  // made it old.
  bool SoundStart(uint32_t nGeneration, int64_t& llFromMs);
  // About to write a block of generation nGeneration whose first sample is at
  // llPtsMs (CSoundOut::kNoPts: unknown): false when a seek has made it old.
  // nEpoch is the output's epoch to write it for, read under the clock's lock,
  // so that a seek coming after this check makes the output drop the block.
  bool BeginSoundWrite(uint32_t nGeneration, int64_t llPtsMs, uint32_t& nEpoch);

  // Back to the state of a fresh engine (the threads have been joined).
  void Reset();

 private:
  // Under m_cs: the heard sound's time, when sound is being heard now.
  bool SoundHeardLocked(int64_t& llMs);
  // Under m_cs: the running clock's reading at `now` from its anchor.
  int64_t WallClockAtLocked(int64_t now) const;
  // Under m_cs.
  ClockReading ReadLocked();
  bool StartAtLocked(int64_t llMs);
  void FreezeAtLocked(int64_t llMs);

  int64_t (*const m_now)();
  mutable platform::CriticalSection m_cs;
  ISoundHead* m_pHead = nullptr;     // set before the threads start
  bool m_bSet = false;               // started by a picture (or the heard sound)
  bool m_bFrozen = false;            // stands at m_llBaseMs
  int64_t m_llBaseMs = 0;            // the anchor: media time ...
  int64_t m_llBaseTick = 0;          // ... at this wall-clock time
  int64_t m_llLastMs = 0;            // the last reading
  bool m_bSoundResync = true;        // the heard sound is not the clock yet
  int64_t m_llResyncAtPlayedMs = 0;  // the output's played ms from which it is
  int64_t m_llSoundFromMs = 0;       // where the current generation's sound starts
  // Written under m_cs; read without it by those who only compare.
  std::atomic<int> m_nSpeedMode{0};
  std::atomic<uint32_t> m_nGeneration{0};
};

}  // namespace engine
