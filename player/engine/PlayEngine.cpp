#include "player/engine/PlayEngine.h"

#include <algorithm>

#include "platform/Trace.h"
#include "player/engine/SoundDecoder.h"
#include "player/engine/VideoDecoder.h"
#include "player/output/D3DRender.h"

std::atomic<intptr_t> CPlayEngine::s_nNextId{1};

CPlayEngine::CPlayEngine()
    : m_nId(s_nNextId.fetch_add(1)),
      m_pSoundOut(std::make_unique<CSoundOut>()),
      m_soundHead(*m_pSoundOut),
      m_end([this] {
        if (m_hNotifyWnd != nullptr) m_hNotifyWnd->PostCommand(engine::kCmdPlaybackEnded, m_nId);
      }) {}

CPlayEngine::~CPlayEngine() {
  // Threads left running (an engine destroyed while paused, or without Stop)
  // are woken and joined before anything they use goes away.
  if (m_bThreadsUp || m_hReadThread.IsStarted() || m_hIndexThread.IsStarted() || m_hVideoThread.IsStarted() ||
      m_hAudioThread.IsStarted()) {
    Close();
  }
  m_pSoundOut->Close();
  if (m_pRender) {
    m_pRender->Clear();
    m_pRender->Stop();
    m_pRender.reset();
  }
  m_pVideo.reset();
  m_pSound.reset();
  m_pDemuxer.reset();
  m_snapshot.Clear();
}

void CPlayEngine::ReaderOwner::ReaderDone() {
  if (m_engine.m_hNotifyWnd != nullptr) m_engine.m_hNotifyWnd->PostMessage(engine::kMsgReaderDone, 0, 0);
}

bool CPlayEngine::MakeRenderer() {
  if (m_pRender) return true;
  m_pRender = std::make_unique<CD3DRender>();
  return m_pRender->Init(m_hVideoWnd) == output::S_OK;
}

bool CPlayEngine::Attach(output::IVideoTarget* hVideoWnd, IPlayNotify* hNotifyWnd) {
  m_hVideoWnd = hVideoWnd;
  m_hNotifyWnd = hNotifyWnd;
  m_pRender = std::make_unique<CD3DRender>();
  if (m_pRender->Init(hVideoWnd) != output::S_OK) return false;
  m_bAttached = true;
  return true;
}

bool CPlayEngine::Open(const char* pszPath) {
  if (pszPath == nullptr) return false;
  // One engine plays one source: an engine already open (paused or not) refuses
  // a second one, before anything about the source in play is changed. An
  // engine that has been stopped has released its source: it plays nothing again.
  if (!m_bAttached || IsPlaying() || m_bSourceOpen || m_bThreadsUp || m_bOpenedOnce) return false;
  m_bOpenedOnce = true;

  m_pDemuxer = std::make_unique<engine::Demuxer>();
  if (!m_pDemuxer->Open(pszPath)) return false;
  const engine::SourceInfo& info = m_pDemuxer->Info();
  m_bRecording = info.bRecording;
  if (!MakeRenderer()) return false;
  m_pVideo = std::make_unique<engine::VideoDecoder>(m_transport, m_clock, m_end, m_snapshot, *m_pDemuxer, *m_pRender,
                                                    m_pObserver);
  if (!m_pVideo->Open(info)) return false;
  m_pRender->Setup(static_cast<unsigned>(info.nWidth), static_cast<unsigned>(info.nHeight));
  if (info.sar.num > 0 && info.sar.den > 0) m_pRender->SetSampleAspect(info.sar.num, info.sar.den);
  m_nPictureWidth = info.nWidth;
  m_nPictureHeight = info.nHeight;

  if (info.bSound) {
    m_pSound = std::make_unique<engine::SoundDecoder>(m_transport, m_clock, m_end, *m_pDemuxer, *m_pSoundOut);
    if (m_pSound->Open(info)) {
      m_bHasAudio = true;
      m_clock.AttachSound(&m_soundHead);
    } else {
      // Sound that cannot be decoded or played leaves the pictures to play alone.
      m_pSound.reset();
      m_pDemuxer->DropSound();
    }
  }
  m_llCameraStartMs = info.llCameraStartMs;

  m_end.Arm(m_clock.Generation(), m_bHasAudio);
  m_transport.Start();
  m_hReadThread.Start([this] {
    m_pDemuxer->Run(m_transport.RunningFlag(), m_transport.StopEvent(), m_readerOwner);
    return 0u;
  });
  if (engine::Indexer* pIndex = m_pDemuxer->Index()) {
    m_hIndexThread.Start([this, pIndex] {
      pIndex->Run(m_transport.RunningFlag(), m_transport.StopEvent());
      return 0u;
    });
  }
  m_hVideoThread.Start([this] {
    m_pVideo->Run();
    return 0u;
  });
  if (m_pSound) {
    m_hAudioThread.Start([this] {
      m_pSound->Run();
      return 0u;
    });
  }
  m_bSourceOpen = true;
  m_bThreadsUp = true;
  return true;
}

// The source moves and the queues start over with the seek's marks; the new
// generation tells the decoding threads that whatever they still hold is old,
// and each forgets it when it meets its mark. The sound output is reset here,
// so that a write waiting for room ends at once; the clock's generation check
// keeps sound decoded before the seek from being written after it.
void CPlayEngine::CarryOutSeek(int64_t llTargetMs) {
  // A recording's key frames are found by their records' times; a decoder
  // that reorders pictures gives each picture a later time than its record,
  // so a target just after a key frame's record may lie before its picture:
  // the key frame before is looked for then.
  const int64_t llFrom = m_bRecording ? std::max<int64_t>(llTargetMs - m_pVideo->ReorderMs(), 0) : llTargetMs;
  if (!m_pDemuxer->SeekSource(llFrom)) {
    platform::Trace("seek to %lld ms failed\n", static_cast<long long>(llTargetMs));
    // Nothing has moved: the end of what plays is posted as before.
    m_end.Arm(m_clock.Generation(), m_bHasAudio);
    return;
  }
  const uint32_t nGeneration = m_clock.Restart(llTargetMs);
  m_pDemuxer->StartOver(engine::SeekMark{nGeneration, llTargetMs});
  m_end.Arm(nGeneration, m_bHasAudio);
  if (m_bHasAudio) m_pSoundOut->Reset();
  ++m_nSeeksPerformed;
  m_transport.WakeDecoders();
}

bool CPlayEngine::Close() {
  // Every wait any thread may sit in ends before the threads are joined: the
  // engine's own events, the queues', the renderer's (a picture waiting for a
  // slot, a pacing sleep) and the sound output's (a block waiting for room).
  m_transport.Stop();
  if (m_pDemuxer) m_pDemuxer->Wake();
  if (m_pRender) m_pRender->Stop();
  m_pSoundOut->Abort();
  m_hReadThread.Join();
  m_hIndexThread.Join();
  m_hVideoThread.Join();
  m_hAudioThread.Join();

  m_bHasAudio = false;
  m_bThreadsUp = false;
  m_bSourceOpen = false;
  m_clock.AttachSound(nullptr);
  m_clock.Reset();
  m_transport.Reset();
  m_end.Reset();

  m_pSoundOut->Close();
  if (m_pRender) {
    m_pRender->Clear();
    m_pRender.reset();
  }
  // The recording is released with its reader (it is held exclusively while
  // open); the decoders keep only their counters for the questions asked now.
  if (m_pVideo) m_pVideo->Close();
  if (m_pSound) m_pSound->Close();
  if (m_pDemuxer) m_pDemuxer->Close();
  return true;
}

bool CPlayEngine::Stop() {
  if (!m_bAttached) return false;
  Close();
  return true;
}

bool CPlayEngine::CameraTimeAt(int64_t llPositionMs, int64_t& llCameraMs) const {
  if (m_llCameraStartMs == engine::kNoCameraTime) return false;
  llCameraMs = m_llCameraStartMs + llPositionMs;
  return true;
}

int64_t CPlayEngine::ShownPictureMs() const {
  const int64_t llMs = m_pVideo ? m_pVideo->ShownMs() : engine::kNoTime;
  return llMs == engine::kNoTime ? -1 : llMs;
}

engine::EngineCounters CPlayEngine::GetCounters() const {
  engine::EngineCounters c;
  if (m_pVideo) {
    c.nPicturesDecoded = m_pVideo->PicturesDecoded();
    c.nPicturesSubmitted = m_pVideo->PicturesSubmitted();
    c.nPicturesDropped = m_pVideo->PicturesDropped();
  }
  if (m_pSound) c.nAudioBytesWritten = m_pSound->BytesWritten();
  c.nSeeksPerformed = m_nSeeksPerformed;
  return c;
}

bool CPlayEngine::GetSoundPlayback(CSoundOut::Playback& out) {
  if (!m_bHasAudio) return false;
  return m_pSoundOut->GetPlayback(out);
}

bool CPlayEngine::GetSoundPlayHead(int64_t& llMs) {
  if (!m_bHasAudio) return false;
  return m_pSoundOut->GetPlayHead(llMs);
}

bool CPlayEngine::CutShort(int64_t& llEndsAtMs) const { return m_pDemuxer && m_pDemuxer->CutShort(llEndsAtMs); }
