#include "player/engine/PlayEngine.h"

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "player/engine/SafeInput.h"
#include "player/output/D3DRender.h"
#include "recording/PrivateFile.h"
#include "recording/RecordSound.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// The reader describes a recording with the codec ids of the FFmpeg it is built with.
AVCodecID RecordingCodec(int nId) { return static_cast<AVCodecID>(nId); }

}  // namespace

std::atomic<intptr_t> CPlayEngine::s_nNextId{1};

CPlayEngine::CPlayEngine()
    : m_nId(s_nNextId.fetch_add(1)),
      m_pReader(std::make_unique<CPrivateFile>()),
      m_pVideoQueue(std::make_unique<CPacketQueue>()),
      m_pAudioQueue(std::make_unique<CPacketQueue>()) {
  m_pAudioQueue->Init();
  m_pVideoQueue->Init();
}

CPlayEngine::~CPlayEngine() {
  // Threads left running (an engine destroyed while paused, or without Stop)
  // are woken and joined before anything they use goes away.
  if (m_bThreadsUp || m_hReadThread.IsStarted() || m_hVideoThread.IsStarted() || m_hAudioThread.IsStarted()) {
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
  // An engine that has been stopped has released its reader: it plays nothing again.
  if (!m_bAttached || m_bPlaying || m_bSourceOpen || m_bThreadsUp || !m_pReader) return false;
  m_nSourceKind = CPrivateFile::IsRecordFile(pszPath) ? 1 : 0;

  if (m_nSourceKind == 0) {
    if (!OpenContainer(pszPath)) return false;
  } else {
    if (!OpenRecording(pszPath)) return false;
  }

  if (m_nSourceKind == 0) {
    // The demuxer's duration is in microseconds.
    m_llDurationMs = m_pFormatCtx->duration == AV_NOPTS_VALUE ? 0 : av_rescale(m_pFormatCtx->duration, 1000, 1000000);
    m_llStartMs = m_pFormatCtx->start_time == AV_NOPTS_VALUE ? 0 : av_rescale(m_pFormatCtx->start_time, 1000, 1000000);
    m_llAudioStartMs = m_llStartMs;
  } else {
    m_llDurationMs = m_pReader->m_llDuration;
    // The duration and the seek index count from the first key frame; so do
    // the pictures and the sound, whatever came before it in the file.
    m_llStartMs = m_pReader->m_llVideoLeadMs;
    m_llAudioStartMs = m_pReader->m_llAudioLeadMs;
  }

  m_bEndOfInput = false;
  m_bVideoDone = false;
  m_bAudioDone = m_nAudioStream == -1;
  m_bEndPosted = false;
  m_bSoundResync = true;
  m_hStopEvent.Reset();
  m_bRunning = true;
  m_hReadThread.Start([this] { return ReadThread(); });
  if (m_nVideoStream != -1) m_hVideoThread.Start([this] { return VideoThread(); });
  if (m_nAudioStream != -1) m_hAudioThread.Start([this] { return AudioThread(); });

  m_bSourceOpen = true;
  m_bThreadsUp = true;
  return true;
}

bool CPlayEngine::OpenContainer(const char* pszPath) {
  AVFormatContext* pFormat = avformat_alloc_context();
  if (pFormat == nullptr) return false;
  if (const media::InputResult r = media::OpenLocalInput(&pFormat, pszPath); !r.Opened()) {
    // The reason is for the trace only; the owner shows nothing.
    platform::Trace("open failed: %s\n", r.reason.c_str());
    return false;  // the context is freed
  }
  m_pFormatCtx.reset(pFormat);
  if (avformat_find_stream_info(m_pFormatCtx.get(), nullptr) < 0) return false;

  // The file's main picture and the sound that goes with it. A cover picture
  // is a video stream of one attached picture: never the video.
  int nVideo = -1;
  for (unsigned i = 0; i < m_pFormatCtx->nb_streams; ++i) {
    const AVStream* st = m_pFormatCtx->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
    if (nVideo == -1 || (st->disposition & AV_DISPOSITION_DEFAULT) != 0) {
      if (nVideo == -1 || (m_pFormatCtx->streams[nVideo]->disposition & AV_DISPOSITION_DEFAULT) == 0) {
        nVideo = static_cast<int>(i);
      }
    }
  }
  if (nVideo < 0) return false;
  m_nVideoStream = nVideo;
  const int nAudio = av_find_best_stream(m_pFormatCtx.get(), AVMEDIA_TYPE_AUDIO, -1, nVideo, nullptr, 0);
  m_nAudioStream = nAudio >= 0 ? nAudio : -1;

  auto makeDecoder = [this](int nStream, const AVCodec*& pCodec, ffmpeg::CodecContextPtr& ctx, AVRational& tb) {
    const AVStream* st = m_pFormatCtx->streams[nStream];
    pCodec = avcodec_find_decoder(st->codecpar->codec_id);
    if (pCodec == nullptr) return false;
    ctx.reset(avcodec_alloc_context3(pCodec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return false;
    // The decoder stamps its frames in the stream's time base.
    ctx->pkt_timebase = st->time_base;
    tb = st->time_base;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      ChooseDecoderThreads(ctx.get(), st->codecpar->width, st->codecpar->height);
    }
    return avcodec_open2(ctx.get(), pCodec, nullptr) >= 0;
  };

  if (!makeDecoder(m_nVideoStream, m_pVideoCodec, m_pVideoCtx, m_tbVideo)) return false;
  if (!MakeRenderer()) return false;
  m_pRender->Setup(static_cast<unsigned>(m_pVideoCtx->coded_width), static_cast<unsigned>(m_pVideoCtx->coded_height));
  AVStream* pVideo = m_pFormatCtx->streams[m_nVideoStream];
  const AVRational sar = av_guess_sample_aspect_ratio(m_pFormatCtx.get(), pVideo, nullptr);
  if (sar.num > 0 && sar.den > 0) m_pRender->SetSampleAspect(sar.num, sar.den);
  m_bHasVideo = true;
  m_nPictureWidth = m_pVideoCtx->coded_width;
  m_nPictureHeight = m_pVideoCtx->coded_height;

  // A container without sound plays as a recording without sound does.
  if (m_nAudioStream == -1) return true;
  if (!makeDecoder(m_nAudioStream, m_pAudioCodec, m_pAudioCtx, m_tbAudio) ||
      !OpenSound(m_pAudioCtx->sample_rate, m_pAudioCtx->ch_layout.nb_channels)) {
    // Sound that cannot be decoded or played leaves the pictures to play alone.
    m_pAudioCtx.reset();
    m_nAudioStream = -1;
  }
  return true;
}

void CPlayEngine::ChooseDecoderThreads(AVCodecContext* ctx, int nWidth, int nHeight) {
  // One thread keeps the decoder's latency lowest and is enough up to 1080p
  // H.264; larger pictures and H.265 need the other cores.
  const bool bHeavy = static_cast<int64_t>(nWidth) * nHeight > 1920 * 1088 || ctx->codec_id == AV_CODEC_ID_HEVC;
  if (!bHeavy) return;
#if defined(__SANITIZE_THREAD__)
  // FFmpeg's workers hand frames to each other with atomics that a thread
  // sanitizer cannot see in a library not built with it: the checked build
  // decodes on one thread, so that its reports are about this program.
  return;
#endif
  ctx->thread_count = 0;  // as many as there are cores
  ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

bool CPlayEngine::OpenRecording(const char* pszPath) {
  if (!m_pReader || !m_pReader->OpenRecord(pszPath) || !m_pReader->IsOpen()) return false;

  m_pVideoCodec = avcodec_find_decoder(RecordingCodec(m_pReader->m_nVideoCodecID));
  if (m_pVideoCodec == nullptr) return false;
  m_pVideoCtx.reset(avcodec_alloc_context3(m_pVideoCodec));
  if (!m_pVideoCtx) return false;
  m_pVideoCtx->pkt_timebase = AVRational{40, 1000};
  ChooseDecoderThreads(m_pVideoCtx.get(), m_pReader->m_nWidth, m_pReader->m_nHeight);
  if (avcodec_open2(m_pVideoCtx.get(), m_pVideoCodec, nullptr) < 0) return false;
  if (!MakeRenderer()) return false;
  m_tbVideo = AVRational{1, 1000};
  m_pRender->Setup(static_cast<unsigned>(m_pReader->m_nWidth), static_cast<unsigned>(m_pReader->m_nHeight));
  m_bHasVideo = true;
  m_nPictureWidth = m_pReader->m_nWidth;
  m_nPictureHeight = m_pReader->m_nHeight;
  m_nVideoStream = 0;

  if (m_pReader->m_nAudioCodecID != 0) {
    // The recording's sound goes through the decoder the converter uses too,
    // brought to the format the sound output is opened with.
    auto sound = std::make_unique<CRecordSound>();
    CRecordSound::Output out;
    if (sound->Open(m_pReader->m_nAudioCodecID, m_pReader->m_nSampleRate, m_pReader->m_nChannels, out)) {
      const RecordSoundFormat f = sound->Expected();
      out.format = AV_SAMPLE_FMT_S16;
      out.rate = f.rate;
      out.channels = f.channels;
      if (sound->Open(m_pReader->m_nAudioCodecID, m_pReader->m_nSampleRate, m_pReader->m_nChannels, out) &&
          OpenSound(f.rate, f.channels)) {
        m_pRecordSound = std::move(sound);
        m_tbAudio = AVRational{1, 1000};
        m_nAudioStream = 1;
      }
    }
    // Sound that cannot be decoded or played leaves the pictures to play alone.
  }
  return true;
}

bool CPlayEngine::OpenSound(int nRate, int nChannels) {
  if (!m_pSoundOut) m_pSoundOut = std::make_unique<CSoundOut>();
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

void CPlayEngine::WakeAll() {
  m_hStopEvent.Set();
  m_hSeekEvent.Set();
  m_hVideoWake.Set();
  m_hAudioWake.Set();
  m_hStepEvent.Set();
  m_pVideoQueue->m_hSpaceEvent.Set();
  m_pAudioQueue->m_hSpaceEvent.Set();
  m_pVideoQueue->m_hDataEvent.Set();
  m_pAudioQueue->m_hDataEvent.Set();
}

bool CPlayEngine::Close() {
  // Every wait any thread may sit in ends before the threads are joined: the
  // engine's own events, the queues', the renderer's (a picture waiting for a
  // slot, a pacing sleep) and the sound output's (a block waiting for room).
  m_bRunning = false;
  WakeAll();
  if (m_pRender) m_pRender->Stop();
  if (m_pSoundOut) m_pSoundOut->Abort();
  m_hReadThread.Join();
  m_hVideoThread.Join();
  m_hAudioThread.Join();

  m_bSeekPending = false;
  m_bSeekRequest = false;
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
  {
    platform::Guard g(m_csPosition);
    m_nLastVideoTs = 0;
    m_nPosition = 0;
  }
  {
    platform::Guard g(m_csClock);
    m_bClockSet = false;
    m_bClockFrozen = false;
    m_llLastClockMs = 0;
    m_llSoundFromMs = 0;
  }

  if (m_pSoundOut) m_pSoundOut->Close();
  if (m_pRender) {
    m_pRender->Clear();
    m_pRender.reset();
  }
  m_nVideoStream = -1;
  m_nAudioStream = -1;
  m_bPlaying = false;
  m_bStepMode = false;
  m_bSourceOpen = false;
  m_hRunEvent.Reset();

  m_pAudioCtx.reset();
  m_pRecordSound.reset();
  m_pVideoCtx.reset();
  m_pFormatCtx.reset();
  m_pAudioQueue->Flush();
  m_pVideoQueue->Flush();
  m_soundBlock.clear();
  m_pSwr.reset();
  m_pSws.reset();
  m_pConvFrame.reset();
  // The recording is released with its reader (it is held exclusively while open).
  m_pReader.reset();
  return true;
}

bool CPlayEngine::Stop() {
  if (!m_bAttached) return false;
  Close();
  return true;
}

engine::EngineCounters CPlayEngine::GetCounters() const {
  engine::EngineCounters c;
  c.nPicturesDecoded = m_nPicturesDecoded;
  c.nPicturesSubmitted = m_nPicturesSubmitted;
  c.nAudioBytesWritten = m_nAudioBytesWritten;
  c.nSeeksPerformed = m_nSeeksPerformed;
  c.nPicturesDropped = m_nPicturesDropped;
  return c;
}

bool CPlayEngine::GetSoundPlayback(CSoundOut::Playback& out) {
  if (!m_bHasAudio || !m_pSoundOut) return false;
  return m_pSoundOut->GetPlayback(out);
}

bool CPlayEngine::GetSoundPlayHead(int64_t& llMs) {
  if (!m_bHasAudio || !m_pSoundOut) return false;
  return m_pSoundOut->GetPlayHead(llMs);
}
