// The owner's controls: each one turned into calls on the parts.
#include <algorithm>

#include "platform/Clock.h"
#include "player/engine/PlayEngine.h"
#include "player/engine/VideoDecoder.h"

bool CPlayEngine::Play() {
  if (!m_bThreadsUp) return false;
  if (!IsPlaying() || m_transport.Stepping()) {
    // After a plain pause the sound device still holds the sound that comes
    // next, stopped at the sample where the pause found it: it plays on from
    // there and stays the clock. Otherwise (stepped, another speed, a seek,
    // sound not heard yet) the next picture starts the clock at its own time,
    // and the sound waits for it; what the device kept is not what comes next.
    if (!m_transport.Stepping() && m_clock.SoundFlows()) {
      m_clock.Resume();
    } else {
      m_clock.LoseSound();
      m_clock.Release();
      if (m_bHasAudio) m_pSoundOut->Reset();
    }
    if (m_bHasAudio) m_pSoundOut->Pause(false);
  }
  m_transport.Play();
  return true;
}

void CPlayEngine::Pause() {
  if (!m_bThreadsUp) return;
  m_transport.Pause();
  // Silent at once; the device keeps what it holds for the resume, and its
  // play head, now standing, is where the clock stops.
  if (m_bHasAudio) m_pSoundOut->Pause(true);
  m_clock.FreezeHere();
  m_transport.WakeDecoders();
}

void CPlayEngine::StepFrame() {
  if (!m_bSourceOpen) return;
  // Stepping shows pictures at their own times: the clock leaves a faster or
  // slower speed where it stands.
  m_clock.SetSpeed(kSpeedNormal);
  if (!m_transport.Stepping()) {
    // Stepping is silent: the sound stops where it is.
    if (m_bHasAudio) m_pSoundOut->Pause(true);
    m_clock.FreezeHere();
    m_clock.LoseSound();
  }
  m_transport.Step();
}

bool CPlayEngine::StepBack() {
  if (!m_bThreadsUp || !m_pVideo->Synced() || m_pVideo->SeekPending()) return false;
  const int64_t llShown = m_pVideo->ShownMs();
  if (llShown == engine::kNoTime || llShown <= 0) return false;
  const int nInterval = m_pVideo->FrameInterval();
  // The seek lands on the picture that covers its target: one interval back
  // is the picture before, decoded from the key frame before it.
  const int64_t llTarget = std::max<int64_t>(llShown - (nInterval > 0 ? nInterval : 40), 0);
  if (IsPlaying() || m_transport.Stepping()) {
    if (IsPlaying()) Pause();
  }
  return Seek(llTarget);
}

void CPlayEngine::SetSpeed(int nMode) {
  if (!m_bSourceOpen) return;
  if (nMode < kSpeedNormal || nMode > kSpeedQuadruple) return;
  const int nWas = m_clock.SpeedMode();
  // The clock goes on from where it is, at the new rate.
  m_clock.SetSpeed(nMode);
  // Nothing is heard at other speeds: the sound queued for normal speed goes now.
  if (nMode != kSpeedNormal && m_bHasAudio) m_pSoundOut->Reset();
  m_transport.WakeDecoders();
  // Slower than normal, the sound decoded ahead of the clock (a second and
  // more) went with that reset, and the clock has not caught up with what
  // comes after it: back at normal speed the sound is decoded again from
  // where the pictures are, as a seek to the clock's place does. Faster than
  // normal the clock runs past what was decoded, and the sound catches up by
  // itself.
  const bool bFromSlower = nWas == kSpeedQuarter || nWas == kSpeedHalf;
  if (nMode == kSpeedNormal && bFromSlower && m_bHasAudio) (void)Seek(m_clock.Position());
}

bool CPlayEngine::Seek(int64_t llTargetMs) {
  if (!m_bThreadsUp || !m_pVideo->Synced()) return false;
  if (llTargetMs < 0 || llTargetMs > GetDuration()) return false;
  if (m_pVideo->SeekPending()) return false;
  // Nothing is posted as the end from now on until the seek has been carried out.
  m_end.Hold();
  m_pDemuxer->Seek().Post(llTargetMs);
  return true;
}

int64_t CPlayEngine::GetDuration() {
  // The demuxer keeps its answer after Close: the owner's polling thread may
  // ask while the source is being closed.
  if (!m_transport.Running() || !m_pDemuxer) return 0;
  return m_pDemuxer->Duration().llMs;
}

bool CPlayEngine::IsDurationEstimated() {
  return m_transport.Running() && m_pDemuxer && m_pDemuxer->Duration().bEstimated;
}

bool CPlayEngine::IndexWaitPercent(int& nPercent) {
  constexpr int64_t kShowAfterMs = 300;
  if (!m_transport.Running() || !m_pDemuxer || m_pDemuxer->Index() == nullptr) return false;
  const int64_t llSince = m_pDemuxer->IndexWaitSince();
  if (llSince == 0 || platform::NowMs() - llSince < kShowAfterMs) return false;
  const CPrivateFile::IndexState s = m_pDemuxer->Index()->State();
  nPercent = s.llFileBytes > 0 ? static_cast<int>(std::clamp<int64_t>(s.llScannedBytes * 100 / s.llFileBytes, 0, 100)) : 0;
  return true;
}

uint32_t CPlayEngine::GetPosition() {
  if (!m_transport.Running()) return 0;
  return static_cast<uint32_t>(std::clamp<int64_t>(m_clock.Position(), 0, UINT32_MAX));
}

int CPlayEngine::GetFrameRate() {
  if (!m_bThreadsUp || !m_pVideo) return 0;
  const int nInterval = m_pVideo->FrameInterval();
  return nInterval > 0 ? 1000 / nInterval : 0;
}
