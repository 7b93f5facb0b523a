#include "player/engine/PlayEngine.h"

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "player/output/D3DRender.h"
#include "recording/PrivateFile.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// The reader describes a recording with the codec ids of the FFmpeg it is built with.
AVCodecID RecordingCodec(int nId) { return static_cast<AVCodecID>(nId); }

// How long Close lets the threads take before it starts nudging them again.
constexpr int64_t kThreadEndWaitMs = 5000;

}  // namespace

CPlayEngine::CPlayEngine()
    : m_pReader(std::make_unique<CPrivateFile>()),
      m_pVideoQueue(std::make_unique<CPacketQueue>()),
      m_pAudioQueue(std::make_unique<CPacketQueue>()) {
  m_pAudioQueue->Init();
  m_pVideoQueue->Init();
}

CPlayEngine::~CPlayEngine() {
  // Threads left running (an engine destroyed while paused, or without Stop)
  // are released and joined before anything they use goes away.
  if (m_bThreadsUp || m_hReadThread.IsStarted() || m_hSyncThread.IsStarted() || m_hVideoThread.IsStarted() ||
      m_hAudioThread.IsStarted()) {
    if (!m_bPlaying) {
      m_hRunEvent.Set();
      m_bPlaying = true;
      if (m_bStepMode) {
        m_bStepMode = false;
        m_hStepEvent.Set();
      }
    }
    Close();
  }
  if (m_pSoundOut) m_pSoundOut->Close();
  m_pSoundOut.reset();
  if (m_pRender) {
    m_pRender->Clear();
    m_pRender->Stop();
    m_pRender.reset();
  }
  m_pAudioCtx.reset();
  m_pVideoCtx.reset();
  m_pFormatCtx.reset();
  {
    platform::Guard g(m_csSnap);
    m_pSnapFrame.reset();
  }
  m_pReader.reset();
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
  // a second one, before anything about the source in play is changed.
  if (!m_bAttached || m_bPlaying || m_bSourceOpen || m_bThreadsUp) return false;
  if (m_pReader) m_nSourceKind = CPrivateFile::IsRecordFile(pszPath) ? 1 : 0;

  if (m_nSourceKind == 0) {
    if (!OpenContainer(pszPath)) return false;
  } else {
    if (!OpenRecording(pszPath)) return false;
  }

  if (m_nSourceKind == 0) {
    // The demuxer's duration is in microseconds.
    m_llDurationMs = m_pFormatCtx->duration == AV_NOPTS_VALUE ? 0 : av_rescale(m_pFormatCtx->duration, 1000, 1000000);
  } else {
    m_llDurationMs = m_pReader->m_llDuration;
  }

  // The reader-done event exists before any thread that tests it.
  m_hReaderDone = std::make_unique<platform::Event>(platform::Event::Mode::Auto, false);
  m_bEndOfInput = false;
  m_bStarvedVideo = false;
  m_bStarvedAudio = false;
  m_bEndPosted = false;
  m_bFirstVideoPacket = true;
  m_bRunning = true;
  m_hReadThread.Start([this] { return ReadThread(); });
  m_hSyncThread.Start([this] { return SyncThread(); });
  if (m_nVideoStream != -1) m_hVideoThread.Start([this] { return VideoThread(); });
  if (m_nAudioStream != -1) m_hAudioThread.Start([this] { return AudioThread(); });

  m_bSourceOpen = true;
  m_bThreadsUp = true;
  return true;
}

bool CPlayEngine::OpenContainer(const char* pszPath) {
  AVFormatContext* pFormat = avformat_alloc_context();
  if (pFormat == nullptr) return false;
  if (int err = avformat_open_input(&pFormat, pszPath, nullptr, nullptr); err < 0) {
    // The text is fetched for the trace only; the owner shows nothing.
    char szError[100] = {};
    av_strerror(err, szError, sizeof szError);
    platform::Trace("open failed: %s\n", szError);
    return false;  // avformat_open_input freed the context
  }
  m_pFormatCtx.reset(pFormat);
  if (avformat_find_stream_info(m_pFormatCtx.get(), nullptr) < 0) return false;

  for (unsigned i = 0; i < m_pFormatCtx->nb_streams; ++i) {
    const AVMediaType type = m_pFormatCtx->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) m_nAudioStream = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_VIDEO) m_nVideoStream = static_cast<int>(i);
  }
  if (m_nVideoStream == -1 || m_nAudioStream == -1) return false;

  auto makeDecoder = [this](int nStream, const AVCodec*& pCodec, engine::CodecContextPtr& ctx, AVRational& tb) {
    const AVStream* st = m_pFormatCtx->streams[nStream];
    pCodec = avcodec_find_decoder(st->codecpar->codec_id);
    if (pCodec == nullptr) return false;
    ctx.reset(avcodec_alloc_context3(pCodec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return false;
    // The decoder stamps its frames in the stream's time base.
    ctx->pkt_timebase = st->time_base;
    tb = st->time_base;
    return avcodec_open2(ctx.get(), pCodec, nullptr) >= 0;
  };

  if (!makeDecoder(m_nVideoStream, m_pVideoCodec, m_pVideoCtx, m_tbVideo)) return false;
  if (!MakeRenderer()) return false;
  m_pRender->Setup(static_cast<unsigned>(m_pVideoCtx->coded_width), static_cast<unsigned>(m_pVideoCtx->coded_height));
  m_bHasVideo = true;
  m_nPictureWidth = m_pVideoCtx->coded_width;
  m_nPictureHeight = m_pVideoCtx->coded_height;

  if (!makeDecoder(m_nAudioStream, m_pAudioCodec, m_pAudioCtx, m_tbAudio)) return false;
  return OpenSound();
}

bool CPlayEngine::OpenRecording(const char* pszPath) {
  if (!m_pReader || !m_pReader->OpenRecord(pszPath) || !m_pReader->m_bOpen) return false;

  m_pVideoCodec = avcodec_find_decoder(RecordingCodec(m_pReader->m_nVideoCodecID));
  if (m_pVideoCodec == nullptr) return false;
  m_pVideoCtx.reset(avcodec_alloc_context3(m_pVideoCodec));
  if (!m_pVideoCtx) return false;
  m_pVideoCtx->pkt_timebase = AVRational{40, 1000};
  if (avcodec_open2(m_pVideoCtx.get(), m_pVideoCodec, nullptr) < 0) return false;
  if (!MakeRenderer()) return false;
  m_tbVideo = AVRational{1, 1000};
  m_pRender->Setup(static_cast<unsigned>(m_pReader->m_nWidth), static_cast<unsigned>(m_pReader->m_nHeight));
  m_bHasVideo = true;
  m_nPictureWidth = m_pReader->m_nWidth;
  m_nPictureHeight = m_pReader->m_nHeight;
  m_nVideoStream = 0;

  if (m_pReader->m_nAudioCodecID != 0) {
    m_pAudioCodec = avcodec_find_decoder(RecordingCodec(m_pReader->m_nAudioCodecID));
    if (m_pAudioCodec == nullptr) return false;
    m_pAudioCtx.reset(avcodec_alloc_context3(m_pAudioCodec));
    if (!m_pAudioCtx) return false;
    m_pAudioCtx->sample_rate = m_pReader->m_nSampleRate;
    av_channel_layout_uninit(&m_pAudioCtx->ch_layout);
    av_channel_layout_default(&m_pAudioCtx->ch_layout, m_pReader->m_nChannels);
    m_pAudioCtx->pkt_timebase = AVRational{1, 8000};
    if (avcodec_open2(m_pAudioCtx.get(), m_pAudioCodec, nullptr) < 0) return false;
    m_tbAudio = AVRational{1, 1000};
    if (!OpenSound()) return false;
    m_nAudioStream = 1;
  }
  return true;
}

bool CPlayEngine::OpenSound() {
  if (!m_pSoundOut) m_pSoundOut = std::make_unique<CSoundOut>();
  const int nChannels = m_pAudioCtx->ch_layout.nb_channels;
  const int nRate = m_pAudioCtx->sample_rate;
  if (nChannels <= 0 || nChannels > 8 || nRate <= 0) return false;
  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(nChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  if (!m_pSoundOut->Open(m_wfx)) return false;
  m_bHasAudio = true;
  return true;
}

void CPlayEngine::ReleaseThreads() {
  m_hStopEvent.Set();
  m_hRunEvent.Set();
  m_hStepEvent.Set();
  m_hPaceEvent.Set();
  m_hAnySpaceEvent.Set();
  m_hAudioSpaceEvent.Set();
  m_hVideoSpaceEvent.Set();
}

bool CPlayEngine::Close() {
  // Every wait a thread may sit in is released, not only the stop event (which
  // ends one wait per signal): a seek in progress has reset the run event, and
  // a thread left waiting there would never see that it must end.
  m_bRunning = false;
  ReleaseThreads();

  // Nothing below may be released while one of the threads still runs: each one
  // is joined, however long it takes. After the usual grace period the waits it
  // may sit in are signalled again (the stop event is auto-reset and ends only
  // one wait per signal).
  platform::Thread* threads[] = {&m_hReadThread, &m_hSyncThread, &m_hVideoThread, &m_hAudioThread};
  const int64_t deadline = platform::NowMs() + kThreadEndWaitMs;
  for (platform::Thread* t : threads) {
    const int64_t left = deadline - platform::NowMs();
    if (t->Join(left > 0 ? left : 0)) continue;
    platform::Trace("engine thread still running after %lld ms\n", static_cast<long long>(kThreadEndWaitMs));
    while (!t->Join(100)) ReleaseThreads();
  }

  m_bSeekPending = false;
  m_bSynced = false;
  m_bHasAudio = false;
  m_bHasVideo = false;
  m_bThreadsUp = false;
  m_nAudioDelay = 0;
  m_nVideoDelay = 0;
  {
    platform::Guard g(m_csAudioFrame);
    m_nAudioFrameSize = 0;
  }
  {
    platform::Guard g(m_csInterval);
    m_nFrameInterval = 0;
  }
  m_nSeekFlags = 0;
  {
    platform::Guard g(m_csPosition);
    m_nLastVideoTs = 0;
    m_nPosition = 0;
  }

  if (m_pSoundOut) m_pSoundOut->Close();
  if (m_pRender) {
    m_pRender->Clear();
    m_pRender->Stop();
    m_pRender.reset();
  }
  m_nVideoStream = -1;
  m_nAudioStream = -1;
  m_bPlaying = false;
  m_bSourceOpen = false;

  m_pAudioCtx.reset();
  m_pVideoCtx.reset();
  m_pFormatCtx.reset();
  m_hReaderDone.reset();
  m_pAudioQueue->Flush();
  m_pVideoQueue->Flush();
  m_pSwr.reset();
  m_pSws.reset();
  m_pConvFrame.reset();
  m_hStopEvent.Reset();
  return true;
}

bool CPlayEngine::Stop() {
  if (!m_bAttached) return false;
  if (!m_bPlaying && m_bThreadsUp) {
    m_hRunEvent.Set();
    m_bPlaying = true;
    if (m_bStepMode) {
      m_bStepMode = false;
      m_hStepEvent.Set();
    }
  }
  Close();
  m_hRunEvent.Reset();
  m_hPaceEvent.Set();
  m_hAnySpaceEvent.Set();
  m_hAudioSpaceEvent.Set();
  m_hVideoSpaceEvent.Set();
  m_bThreadsUp = false;
  m_bPlaying = false;
  m_bSourceOpen = false;
  if (m_nSourceKind == 1 && m_pReader) {
    if (m_pReader->m_bOpen) {
      m_pReader->Close();
      m_pReader->m_bOpen = false;
    }
    m_pReader.reset();
  }
  return true;
}

engine::EngineCounters CPlayEngine::GetCounters() const {
  engine::EngineCounters c;
  c.nPicturesDecoded = m_nPicturesDecoded;
  c.nPicturesSubmitted = m_nPicturesSubmitted;
  c.nAudioBytesWritten = m_nAudioBytesWritten;
  c.nSeeksPerformed = m_nSeeksPerformed;
  return c;
}

bool CPlayEngine::GetSoundPlayHead(int64_t& llMs) {
  if (!m_bHasAudio || !m_pSoundOut) return false;
  return m_pSoundOut->GetPlayHead(llMs);
}
