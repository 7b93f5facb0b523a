// The clock, the synchronisation thread and the play controls. Sound is the
// clock: the synchronisation thread compares the time of the sound being heard
// with the time of the last picture and, about every 5 ms, sets the delays the
// decoding threads wait before each picture and each audio frame.
#include "platform/Trace.h"
#include "player/engine/PlayEngine.h"
#include "player/output/D3DRender.h"
#include "recording/PrivateFile.h"

namespace {
constexpr uint32_t kDelayLimitMs = 1000;
constexpr uint32_t kVideoDelayAfterExceptionMs = 35;
constexpr int kDefaultFrameRate = 25;
}  // namespace

int64_t CPlayEngine::VideoTicksToMs(int64_t ts) const { return av_rescale_q(ts, m_tbVideo, AVRational{1, 1000}); }
int64_t CPlayEngine::AudioTicksToMs(int64_t ts) const { return av_rescale_q(ts, m_tbAudio, AVRational{1, 1000}); }

int CPlayEngine::AudioFrameMs() {
  int nSize;
  {
    platform::Guard g(m_csAudioFrame);
    nSize = m_nAudioFrameSize;
  }
  // The rate the sound output was opened with: the decoder's own field may be
  // rewritten by the audio thread while it decodes.
  const int nRate = static_cast<int>(m_wfx.nSamplesPerSec);
  if (nSize == 0 || nRate <= 0) return 0;
  return static_cast<int>(av_rescale(nSize, 1000, nRate));
}

int CPlayEngine::FramePeriodMs() {
  int f = GetFrameRate();
  if (f == 0) f = kDefaultFrameRate;
  return 1000 / f;
}

void CPlayEngine::WriteSound(const uint8_t* pData, int nLength, int64_t llPtsMs) {
  if (m_bSoundResync && llPtsMs != CSoundOut::kNoPts) {
    // The block about to be written is heard once everything already queued has
    // been played: that is where the clock picks it up.
    platform::Guard g(m_csClock);
    m_llResyncAtPlayedMs = m_pSoundOut->GetPlayedMs() + m_pSoundOut->GetPendingMs();
    m_llResyncPtsMs = llPtsMs;
    m_bSoundResync = false;
  }
  if (m_pSoundOut->Write(pData, nLength, llPtsMs) > 0) m_nAudioBytesWritten += nLength;
}

uint32_t CPlayEngine::AudioClock() {
  auto decoded = [this] {
    platform::Guard g(m_csPosition);
    return m_nPosition;
  };
  // Without sound written (no sound, a seek not yet followed by sound, another
  // speed, stepping) the decoded position is all there is.
  if (!m_bHasAudio || !m_pSoundOut || m_bSoundResync) return decoded();
  int64_t llResyncAt;
  int64_t llResyncPts;
  {
    platform::Guard g(m_csClock);
    llResyncAt = m_llResyncAtPlayedMs;
    llResyncPts = m_llResyncPtsMs;
  }
  const int64_t llPlayed = m_pSoundOut->GetPlayedMs();
  if (llPlayed < llResyncAt) {
    // Sound from before the seek is still being heard; the new sound starts in
    // (llResyncAt - llPlayed) ms.
    return static_cast<uint32_t>(llResyncPts - (llResyncAt - llPlayed));
  }
  int64_t llHead = 0;
  if (m_pSoundOut->GetPlayHead(llHead)) return static_cast<uint32_t>(llHead);
  return decoded();
}

void CPlayEngine::PublishDelays(uint32_t nVideo, uint32_t nAudio) {
  // The pace event is down while the delays change, so that the video thread
  // never takes one of a half-made pair. Unchanged delays (most passes) leave
  // it up: raising it wakes every waiting thread of the process.
  if (nVideo == m_nVideoDelay && nAudio == m_nAudioDelay && m_hPaceEvent.IsSet()) return;
  m_hPaceEvent.Reset();
  m_nVideoDelay = nVideo;
  m_nAudioDelay = nAudio;
  m_hPaceEvent.Set();
}

unsigned CPlayEngine::SyncThread() {
  Synchronise();
  return 0;
}

void CPlayEngine::Synchronise() {
  while (m_bRunning) {
    if (!m_bHasAudio) {
      if (platform::WaitAny({&m_hRunEvent, &m_hStopEvent}) == 1) return;
      PublishDelays(55, m_nAudioDelay);
      m_hIdleEvent.Wait(2);
      continue;
    }
    if (m_bEndOfInput && m_bStarvedAudio && m_bStarvedVideo) return;
    if (platform::WaitAny({&m_hRunEvent, &m_hStopEvent}) == 1) return;

    const int64_t A = AudioClock();
    int64_t V;
    {
      platform::Guard g(m_csPosition);
      V = VideoTicksToMs(static_cast<int32_t>(m_nLastVideoTs));
    }

    if (!m_bSlow && !m_bFast) {
      int n;
      {
        platform::Guard g(m_csInterval);
        n = static_cast<int>(static_cast<int32_t>(VideoTicksToMs(m_nFrameInterval)));
      }
      uint32_t nVideo;
      uint32_t nAudio;
      if (A > V) {
        const int64_t d = A - V;  // the pictures lag behind the sound
        if (d > 200) {
          nVideo = 10;
          const int nFrame = AudioFrameMs();
          nAudio = nFrame != 0 ? static_cast<uint32_t>(nFrame - 10) : 0;
        } else if (d >= 20) {
          m_bSynced = true;
          nVideo = n > 10 ? static_cast<uint32_t>(n - 10) : (n > 0 ? 10 : 25);
          nAudio = static_cast<uint32_t>(AudioFrameMs() - 5);
        } else {
          nAudio = 0;
          nVideo = n > 100 ? static_cast<uint32_t>(n - n / 5) : (n > 0 ? static_cast<uint32_t>(n) : 30);
        }
      } else {
        const int64_t d = V - A;  // the pictures are ahead
        nAudio = 0;
        if (d > 150) {
          nVideo = static_cast<uint32_t>(n >= 20 && n <= 80 ? n + 10 : n);
        } else {
          m_bSynced = true;
          nVideo = n >= 20 && n <= 80 ? static_cast<uint32_t>(n) : 40;
        }
      }
      PublishDelays(nVideo, nAudio);
    }
    {
      platform::Guard g(m_csSpeed);
      if ((m_bSlow || m_bFast) && m_nSpeedMode >= 1 && m_nSpeedMode <= 4) {
        const int P = FramePeriodMs();
        static constexpr int kNum[] = {0, 4, 2, 1, 1};
        static constexpr int kDen[] = {1, 1, 1, 2, 4};
        m_nVideoDelay = static_cast<uint32_t>(P * kNum[m_nSpeedMode] / kDen[m_nSpeedMode]);
        m_nAudioDelay = 10;
      }
    }
    if (m_nVideoDelay > kDelayLimitMs || m_nAudioDelay > kDelayLimitMs) {
      platform::Trace("\n\nSYNC AV EXCEPTION \n\n");
      if (m_nAudioDelay > kDelayLimitMs) m_nAudioDelay = 0;
      if (m_nVideoDelay > kDelayLimitMs) m_nVideoDelay = kVideoDelayAfterExceptionMs;
    }
    // Every pass sleeps, at any speed: the fixed delays of the other speeds need
    // no faster refresh than the computed ones.
    m_hIdleEvent.Wait(5);
  }
}

bool CPlayEngine::Play() {
  if (!m_bThreadsUp) return false;
  const bool bResuming = !m_bPlaying || m_bStepMode;
  if (bResuming && !m_bHasAudio && m_pRender) {
    // Without sound the renderer paces pictures by their stamps against its own
    // clock, which ran on through the pause: a new time base keeps it from
    // rushing through the pictures of the paused time to catch up.
    m_pRender->Clear();
  }
  m_hRunEvent.Set();
  m_bPlaying = true;
  if (m_bStepMode) {
    m_bStepMode = false;
    m_hStepEvent.Set();
  }
  return true;
}

void CPlayEngine::Pause() {
  if (!m_bThreadsUp) return;
  m_hRunEvent.Reset();
  m_bPlaying = false;
}

void CPlayEngine::StepFrame() {
  if (!m_bSourceOpen) return;
  {
    platform::Guard g(m_csSpeed);
    m_nSpeedMode = kSpeedNormal;
    m_bSlow = false;
    m_bFast = false;
  }
  m_bStepMode = true;
  m_bPlaying = false;
  m_hStepEvent.Set();
}

void CPlayEngine::SetSpeed(int nMode) {
  if (!m_bSourceOpen) return;
  platform::Guard g(m_csSpeed);
  if (nMode < kSpeedNormal || nMode > kSpeedQuadruple) return;
  m_nSpeedMode = nMode;
  m_bSlow = nMode == kSpeedQuarter || nMode == kSpeedHalf;
  m_bFast = nMode == kSpeedDouble || nMode == kSpeedQuadruple;
}

bool CPlayEngine::Seek(int64_t llTargetMs) {
  if (!m_bSynced || !m_bThreadsUp) return false;
  if (llTargetMs < 0 || llTargetMs > GetDuration()) return false;
  if (m_bSeekPending) return false;
  m_llSeekTarget = llTargetMs;
  m_nSeekFlags = AVSEEK_FLAG_ANY;
  m_bSeekRequest = true;
  return true;
}

int64_t CPlayEngine::GetDuration() {
  // Taken once by Open: the owner's polling thread may ask while the source is being closed.
  if (!m_bRunning) return 0;
  return m_llDurationMs;
}

uint32_t CPlayEngine::GetPosition() {
  if (!m_bRunning) return 0;
  return AudioClock();
}

int CPlayEngine::GetFrameRate() {
  if (!m_bHasVideo || !m_bThreadsUp) return 0;
  platform::Guard g(m_csInterval);
  const int64_t i = VideoTicksToMs(static_cast<int32_t>(m_nFrameInterval));
  if (i <= 0) return 0;
  const int64_t f = 1000 / i;
  return f > 0 ? static_cast<int>(f) : 0;
}
