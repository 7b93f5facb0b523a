/*
 * Works out the playback time from an anchor, a media time paired with the wall-clock tick at
 * which it held, and moves that anchor when sound, a picture or a speed change gives a new one.
 * Methods ending in Locked expect the caller to hold m_cs. Restart raises the generation, and
 * calls that pass an older number are turned away under the same lock, so no seek can slip in
 * between check and change.
 */
#include "player/engine/Clock.h"

#include <algorithm>

#include "platform/Clock.h"

namespace engine {

Clock::Clock(int64_t (*now)()) : m_now(now != nullptr ? now : &platform::NowMs) {}

void Clock::AttachSound(ISoundHead* pHead) {
  platform::Guard g(m_cs);
  m_pHead = pHead;
}

bool Clock::SoundHeardLocked(int64_t& llMs) {
  if (m_pHead == nullptr || m_bSoundResync || m_nSpeedMode != 0) return false;
  // Sound from before a seek or a pause may still be playing out; nothing but
  // everything written has been heard when the output runs dry.
  CSoundOut::Playback now;
  if (!m_pHead->GetPlayback(now) || now.llPlayedMs < m_llResyncAtPlayedMs || now.llPendingMs <= 0 || !now.bHead) {
    return false;
  }
  llMs = now.llHeadMs;
  return true;
}

// Multiplies before dividing so that slow speeds keep their precision: at 1/2, 45 ms of wall time
// add 22 ms.
int64_t Clock::WallClockAtLocked(int64_t now) const {
  const Speed speed = CurrentSpeed();
  return m_llBaseMs + (now - m_llBaseTick) * speed.nNum / speed.nDen;
}

// A reading can change state: heard sound moves the anchor and also sets a clock that no picture
// has started.
ClockReading Clock::ReadLocked() {
  ClockReading r;
  if (m_bFrozen) {
    r.llMs = m_llBaseMs;
    r.bRunning = false;
    return r;
  }
  const int64_t now = m_now();
  int64_t llHeard = 0;
  if (SoundHeardLocked(llHeard)) {
    // The wall clock follows the sound, to go on from it when it stops.
    m_llBaseMs = llHeard;
    m_llBaseTick = now;
    m_bSet = true;
    r.llMs = llHeard;
    r.bSound = true;
  } else if (m_bSet) {
    r.llMs = WallClockAtLocked(now);
  }
  // Without a time the last reading stays, and Position goes on returning it.
  if (r.llMs != kNoTime) m_llLastMs = r.llMs;
  return r;
}

ClockReading Clock::Read() {
  platform::Guard g(m_cs);
  return ReadLocked();
}

int64_t Clock::Position() {
  platform::Guard g(m_cs);
  (void)ReadLocked();
  return m_llLastMs;
}

bool Clock::StartAtLocked(int64_t llMs) {
  const int64_t now = m_now();
  // Worked out before the anchor is overwritten: a running clock at 5000 started at 5200 gives
  // true, at 4900 false, though it is set back to 4900 all the same.
  const bool bOn = !m_bSet || m_bFrozen || llMs > WallClockAtLocked(now);
  m_llBaseMs = llMs;
  m_llBaseTick = now;
  m_bSet = true;
  m_bFrozen = false;
  m_llLastMs = llMs;
  return bOn;
}

void Clock::FreezeAtLocked(int64_t llMs) {
  m_llBaseMs = llMs;
  m_bSet = true;
  m_bFrozen = true;
  m_llLastMs = llMs;
}

bool Clock::StartAt(int64_t llMs) {
  platform::Guard g(m_cs);
  return StartAtLocked(llMs);
}

void Clock::FreezeAt(int64_t llMs) {
  platform::Guard g(m_cs);
  FreezeAtLocked(llMs);
}

bool Clock::StartFor(uint32_t nGeneration, int64_t llMs, bool& bNews) {
  platform::Guard g(m_cs);
  if (nGeneration != m_nGeneration) return false;
  bNews = StartAtLocked(llMs);
  return true;
}

bool Clock::FreezeFor(uint32_t nGeneration, int64_t llMs) {
  platform::Guard g(m_cs);
  if (nGeneration != m_nGeneration) return false;
  FreezeAtLocked(llMs);
  return true;
}

// A second call changes nothing, since a frozen clock reads as its own anchor.
void Clock::FreezeHere() {
  platform::Guard g(m_cs);
  const ClockReading r = ReadLocked();
  if (r.llMs == kNoTime) return;
  m_llBaseMs = r.llMs;
  m_bSet = true;
  m_bFrozen = true;
}

void Clock::Resume() {
  platform::Guard g(m_cs);
  if (!m_bFrozen) return;
  // Only the tick moves, so time spent frozen is not counted: frozen at 8000 for three seconds, it
  // goes on from 8000.
  m_llBaseTick = m_now();
  m_bFrozen = false;
}

void Clock::Release() {
  platform::Guard g(m_cs);
  m_bSet = false;
  m_bFrozen = false;
}

void Clock::SetSpeed(int nMode) {
  platform::Guard g(m_cs);
  // Read at the old rate and anchored there, so the new rate counts from now.
  const ClockReading r = ReadLocked();
  if (r.llMs != kNoTime && !m_bFrozen) {
    m_llBaseMs = r.llMs;
    m_llBaseTick = m_now();
    m_bSet = true;
  }
  m_bSoundResync = true;
  m_nSpeedMode = nMode;
}

void Clock::LoseSound() {
  platform::Guard g(m_cs);
  m_bSoundResync = true;
}

bool Clock::SoundFlows() {
  platform::Guard g(m_cs);
  if (m_pHead == nullptr || m_bSoundResync || m_nSpeedMode != 0) return false;
  CSoundOut::Playback now;
  return m_pHead->GetPlayback(now) && now.llPendingMs > 0;
}

uint32_t Clock::Restart(int64_t llTargetMs) {
  platform::Guard g(m_cs);
  m_llSoundFromMs = llTargetMs;
  m_bSoundResync = true;
  m_bSet = false;
  m_bFrozen = false;
  // Position answers with the target at once, before a picture of the seek has arrived.
  m_llLastMs = llTargetMs;
  return ++m_nGeneration;
}

bool Clock::SoundStart(uint32_t nGeneration, int64_t& llFromMs) {
  platform::Guard g(m_cs);
  if (nGeneration != m_nGeneration) return false;
  llFromMs = m_llSoundFromMs;
  return true;
}

bool Clock::BeginSoundWrite(uint32_t nGeneration, int64_t llPtsMs, uint32_t& nEpoch) {
  platform::Guard g(m_cs);
  if (m_pHead == nullptr) return false;
  nEpoch = m_pHead->Epoch();
  if (nGeneration != m_nGeneration) return false;
  if (m_bSoundResync && llPtsMs != CSoundOut::kNoPts) {
    // The block about to be written is heard once everything already queued
    // has been played: that is where the clock picks it up.
    CSoundOut::Playback now;
    (void)m_pHead->GetPlayback(now);
    // With 4000 ms played and 600 pending the mark is 4600; SoundHeardLocked refuses readings
    // below it.
    m_llResyncAtPlayedMs = now.llPlayedMs + now.llPendingMs;
    m_bSoundResync = false;
  }
  return true;
}

// The anchor may keep old values: nothing reads it while m_bSet and m_bFrozen are false.
void Clock::Reset() {
  platform::Guard g(m_cs);
  m_bSet = false;
  m_bFrozen = false;
  m_llLastMs = 0;
  m_llSoundFromMs = 0;
  m_bSoundResync = true;
}

}  // namespace engine
