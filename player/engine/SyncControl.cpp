// The clock, the synchronisation rule and the play controls. Sound is the
// clock while it is heard; otherwise (no sound, another speed, before the
// sound starts, a gap in it) the clock runs from the wall clock, started by a
// picture at its own time. Each picture waits until the clock reaches it; each
// block of sound that starts (again) waits the same way, and then the sound
// output's own pace carries the clock.
#include <algorithm>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "player/engine/PlayEngine.h"
#include "player/output/D3DRender.h"

namespace engine {

Speed SpeedOfMode(int nMode) {
  switch (nMode) {
    case CPlayEngine::kSpeedQuarter:
      return {1, 4};
    case CPlayEngine::kSpeedHalf:
      return {1, 2};
    case CPlayEngine::kSpeedDouble:
      return {2, 1};
    case CPlayEngine::kSpeedQuadruple:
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

int64_t CPlayEngine::VideoTicksToMs(int64_t ts) const { return av_rescale_q(ts, m_tbVideo, AVRational{1, 1000}); }
int64_t CPlayEngine::AudioTicksToMs(int64_t ts) const { return av_rescale_q(ts, m_tbAudio, AVRational{1, 1000}); }

engine::Speed CPlayEngine::CurrentSpeed() const { return engine::SpeedOfMode(m_nSpeedMode); }

void CPlayEngine::WriteSound(const uint8_t* pData, int nLength, int64_t llPtsMs, uint32_t nGeneration) {
  uint32_t nEpoch = 0;
  {
    // A seek changes the generation and drops the clock's sound under this
    // lock: sound from before it never becomes the clock after it. It resets
    // the output after that, which begins a new epoch there: the epoch read
    // before the generation is checked makes the output drop this block when
    // the seek comes after the check, also while the write waits for room.
    platform::Guard g(m_csClock);
    nEpoch = m_pSoundOut->Epoch();
    if (nGeneration != m_nSeekGeneration) return;
    if (m_bSoundResync && llPtsMs != CSoundOut::kNoPts) {
      // The block about to be written is heard once everything already queued
      // has been played: that is where the clock picks it up.
      CSoundOut::Playback now;
      (void)m_pSoundOut->GetPlayback(now);
      m_llResyncAtPlayedMs = now.llPlayedMs + now.llPendingMs;
      m_llResyncPtsMs = llPtsMs;
      m_bSoundResync = false;
    }
  }
  if (m_pSoundOut->Write(pData, nLength, llPtsMs, nEpoch) > 0) m_nAudioBytesWritten += nLength;
}

// Under m_csClock.
bool CPlayEngine::SoundHeard(int64_t& llMs) {
  if (!m_bHasAudio || !m_pSoundOut || m_bSoundResync || m_bStepMode || m_nSpeedMode != kSpeedNormal) return false;
  // Sound from before a seek or a pause may still be playing out; nothing but
  // everything written has been heard when the output runs dry.
  CSoundOut::Playback now;
  if (!m_pSoundOut->GetPlayback(now) || now.llPlayedMs < m_llResyncAtPlayedMs || now.llPendingMs <= 0 || !now.bHead) {
    return false;
  }
  llMs = now.llHeadMs;
  return true;
}

engine::ClockReading CPlayEngine::ReadClock() {
  platform::Guard g(m_csClock);
  engine::ClockReading r;
  if (m_bClockFrozen) {
    r.llMs = m_llClockBaseMs;
    r.bRunning = false;
    return r;
  }
  const int64_t now = platform::NowMs();
  int64_t llHeard = 0;
  if (SoundHeard(llHeard)) {
    // The wall clock follows the sound, to go on from it when it stops.
    m_llClockBaseMs = llHeard;
    m_llClockBaseTick = now;
    m_bClockSet = true;
    r.llMs = llHeard;
    r.bSound = true;
  } else if (m_bClockSet) {
    r.llMs = WallClockAtLocked(now);
  }
  if (r.llMs != engine::kNoTime) m_llLastClockMs = r.llMs;
  return r;
}

// Under m_csClock: the running clock's reading at `now` from its anchor.
int64_t CPlayEngine::WallClockAtLocked(int64_t now) const {
  const engine::Speed speed = CurrentSpeed();
  return m_llClockBaseMs + (now - m_llClockBaseTick) * speed.nNum / speed.nDen;
}

bool CPlayEngine::StartClockAt(int64_t llMs) {
  platform::Guard g(m_csClock);
  const int64_t now = platform::NowMs();
  const bool bOn = !m_bClockSet || m_bClockFrozen || llMs > WallClockAtLocked(now);
  m_llClockBaseMs = llMs;
  m_llClockBaseTick = now;
  m_bClockSet = true;
  m_bClockFrozen = false;
  m_llLastClockMs = llMs;
  return bOn;
}

void CPlayEngine::FreezeClockAt(int64_t llMs) {
  platform::Guard g(m_csClock);
  m_llClockBaseMs = llMs;
  m_bClockSet = true;
  m_bClockFrozen = true;
  m_llLastClockMs = llMs;
}

void CPlayEngine::ResumeClock() {
  platform::Guard g(m_csClock);
  if (!m_bClockFrozen) return;
  m_llClockBaseTick = platform::NowMs();
  m_bClockFrozen = false;
}

void CPlayEngine::ReleaseClock() {
  platform::Guard g(m_csClock);
  m_bClockSet = false;
  m_bClockFrozen = false;
}

bool CPlayEngine::Play() {
  if (!m_bThreadsUp) return false;
  const bool bResuming = !m_bPlaying || m_bStepMode;
  if (bResuming) {
    // After a plain pause the sound device still holds the sound that comes
    // next, stopped at the sample where the pause found it: it plays on from
    // there and stays the clock. Otherwise (stepped, another speed, a seek,
    // sound not heard yet) the next picture starts the clock at its own time,
    // and the sound waits for it; what the device kept is not what comes next.
    const bool bSoundGoesOn = m_bHasAudio && !m_bStepMode && m_nSpeedMode == kSpeedNormal && !m_bSoundResync &&
                              m_pSoundOut->GetPendingMs() > 0;
    if (bSoundGoesOn) {
      ResumeClock();
    } else {
      ClockLosesSound();
      ReleaseClock();
      if (m_bHasAudio) m_pSoundOut->Reset();
    }
    if (m_bHasAudio) m_pSoundOut->Pause(false);
  }
  m_bStepMode = false;
  m_hStepEvent.Reset();
  m_bPlaying = true;
  m_hRunEvent.Set();
  m_hVideoWake.Set();
  m_hAudioWake.Set();
  return true;
}

void CPlayEngine::Pause() {
  if (!m_bThreadsUp) return;
  m_hRunEvent.Reset();
  m_bPlaying = false;
  // Silent at once; the device keeps what it holds for the resume, and its
  // play head, now standing, is where the clock stops.
  if (m_bHasAudio) m_pSoundOut->Pause(true);
  {
    const engine::ClockReading r = ReadClock();
    if (r.llMs != engine::kNoTime) FreezeClockAt(r.llMs);
  }
  m_hVideoWake.Set();
  m_hAudioWake.Set();
}

void CPlayEngine::StepFrame() {
  if (!m_bSourceOpen) return;
  m_nSpeedMode = kSpeedNormal;
  if (!m_bStepMode) {
    // Stepping is silent: the sound stops where it is.
    if (m_bHasAudio) m_pSoundOut->Pause(true);
    const engine::ClockReading r = ReadClock();
    if (r.llMs != engine::kNoTime) FreezeClockAt(r.llMs);
    ClockLosesSound();
  }
  m_bStepMode = true;
  m_bPlaying = false;
  m_hRunEvent.Reset();
  m_hStepEvent.Set();
  m_hVideoWake.Set();
  m_hAudioWake.Set();
}

void CPlayEngine::SetSpeed(int nMode) {
  if (!m_bSourceOpen) return;
  if (nMode < kSpeedNormal || nMode > kSpeedQuadruple) return;
  {
    // The clock goes on from where it is, at the new rate.
    platform::Guard g(m_csClock);
    const engine::ClockReading r = ReadClock();
    if (r.llMs != engine::kNoTime && !m_bClockFrozen) {
      m_llClockBaseMs = r.llMs;
      m_llClockBaseTick = platform::NowMs();
      m_bClockSet = true;
    }
    m_nSpeedMode = nMode;
  }
  ClockLosesSound();
  // Nothing is heard at other speeds: the sound queued for normal speed goes now.
  if (nMode != kSpeedNormal && m_bHasAudio) m_pSoundOut->Reset();
  m_hVideoWake.Set();
  m_hAudioWake.Set();
}

bool CPlayEngine::Seek(int64_t llTargetMs) {
  if (!m_bSynced || !m_bThreadsUp) return false;
  if (llTargetMs < 0 || llTargetMs > GetDuration()) return false;
  if (m_bSeekPending) return false;
  m_llSeekTarget = llTargetMs;
  m_bSeekRequest = true;
  m_hSeekEvent.Set();
  return true;
}

int64_t CPlayEngine::GetDuration() {
  // Taken once by Open: the owner's polling thread may ask while the source is being closed.
  if (!m_bRunning) return 0;
  return m_llDurationMs;
}

uint32_t CPlayEngine::GetPosition() {
  if (!m_bRunning) return 0;
  (void)ReadClock();
  platform::Guard g(m_csClock);
  return static_cast<uint32_t>(std::clamp<int64_t>(m_llLastClockMs, 0, UINT32_MAX));
}

int CPlayEngine::GetFrameRate() {
  if (!m_bHasVideo || !m_bThreadsUp) return 0;
  platform::Guard g(m_csInterval);
  if (m_nFrameInterval <= 0) return 0;
  return 1000 / m_nFrameInterval;
}
