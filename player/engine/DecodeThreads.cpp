// The decoding threads: the video thread decodes pictures, waits the delay the
// synchronisation thread prescribes and hands them to the renderer; the audio
// thread decodes sound, converts it to 16-bit interleaved PCM and writes it to
// the sound output. Whichever finds first that everything has been played
// posts the end of playback.
#include <cstring>

#include "platform/Trace.h"
#include "player/engine/PlayEngine.h"
#include "player/engine/Signal.h"
#include "player/output/D3DRender.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int kSampleBufferSize = 100000;
constexpr int64_t kPopTimeoutMs = 100;
constexpr uint32_t kVideoDelayLimitMs = 200;
constexpr uint32_t kVideoDelayFallbackMs = 40;

bool IsKeyFrame(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
  return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return f->key_frame != 0;
#endif
}

int64_t Or(int64_t ts, int64_t fallback) { return ts != AV_NOPTS_VALUE ? ts : fallback; }

}  // namespace

bool CPlayEngine::ReaderJustDone() { return m_hReaderDone && m_hReaderDone->Wait(0); }

bool CPlayEngine::NotifyEnd() {
  if (m_hNotifyWnd == nullptr) return false;
  // Both decoding threads may find the end at the same moment: only one posts.
  bool expected = false;
  if (!m_bEndPosted.compare_exchange_strong(expected, true)) return true;
  m_hNotifyWnd->PostCommand(engine::kCmdPlaybackEnded, 0);
  return true;
}

unsigned CPlayEngine::VideoThread() {
  DecodeVideo();
  platform::Trace("video thread exit!\n");
  return 0;
}

unsigned CPlayEngine::AudioThread() {
  if (m_pSoundOut) DecodeAudio();
  return 0;
}

void CPlayEngine::DecodeVideo() {
  engine::FramePtr frame(av_frame_alloc());
  if (!frame) return;
  AVCodecContext* ctx = m_pVideoCtx.get();

  // Sends one packet (nullptr drains the decoder) and shows every picture that
  // comes out; false when the thread must end.
  auto decode = [&](const AVPacket* pkt) {
    const uint32_t nGeneration = m_nSeekGeneration;
    int sent;
    {
      platform::Guard g(m_csVideoDecoder);
      sent = avcodec_send_packet(ctx, pkt);
    }
    for (;;) {
      int got;
      {
        platform::Guard g(m_csVideoDecoder);
        got = avcodec_receive_frame(ctx, frame.get());
      }
      if (got < 0) break;
      ++m_nPicturesDecoded;
      const bool go = ShowPicture(frame.get(), pkt, nGeneration);
      av_frame_unref(frame.get());
      if (!go) return false;
      if (!m_bRunning) return false;
    }
    if (sent == AVERROR(EAGAIN) && pkt != nullptr) {
      // The decoder was full: now that its pictures are out, it takes the packet.
      platform::Guard g(m_csVideoDecoder);
      (void)avcodec_send_packet(ctx, pkt);
    }
    return true;
  };

  while (m_bRunning) {
    if (ReaderJustDone()) {
      m_hIdleEvent.Wait(20);
      continue;
    }
    AVPacket* raw = nullptr;
    if (!m_pVideoQueue->Pop(&raw, kPopTimeoutMs)) {
      m_bStarvedVideo = true;
      const bool bothMedia = m_bHasAudio && m_bHasVideo;
      if (m_bEndOfInput && (!bothMedia || m_bStarvedAudio)) {
        // The last pictures a decoder holds back come out only when it is drained.
        if (!decode(nullptr)) return;
        if (!m_bEndPosted) NotifyEnd();
        return;
      }
      if (m_pAudioQueue->IsFull()) {
        // The reader may be waiting for audio space while video has run dry.
        AVPacket* drop = nullptr;
        if (m_pAudioQueue->Pop(&drop, 0)) av_packet_free(&drop);
        engine::Raise(m_hAudioSpaceEvent);
      }
      m_hIdleEvent.Wait(10);
      continue;
    }
    engine::PacketPtr pkt(raw);
    if (m_bFirstVideoPacket && pkt->dts != AV_NOPTS_VALUE) {
      m_llBaseDts = pkt->dts;
      m_bFirstVideoPacket = false;
    }
    m_bStarvedVideo = false;
    engine::Raise(m_hAnySpaceEvent);
    engine::Raise(m_hVideoSpaceEvent);
    if (!decode(pkt.get())) return;
  }
}

const AVFrame* CPlayEngine::RenderablePicture(const AVFrame* pFrame) {
  if (pFrame->format == AV_PIX_FMT_YUV420P || pFrame->format == AV_PIX_FMT_YUVJ420P) return pFrame;
  // 10-bit, 4:2:2 and other layouts: one conversion to what the renderer shows.
  m_pSws.reset(sws_getCachedContext(m_pSws.release(), pFrame->width, pFrame->height,
                                    static_cast<AVPixelFormat>(pFrame->format), pFrame->width, pFrame->height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!m_pSws) return nullptr;
  if (!m_pConvFrame || m_pConvFrame->width != pFrame->width || m_pConvFrame->height != pFrame->height) {
    m_pConvFrame.reset(av_frame_alloc());
    if (!m_pConvFrame) return nullptr;
    m_pConvFrame->format = AV_PIX_FMT_YUV420P;
    m_pConvFrame->width = pFrame->width;
    m_pConvFrame->height = pFrame->height;
    if (av_frame_get_buffer(m_pConvFrame.get(), 0) < 0) {
      m_pConvFrame.reset();
      return nullptr;
    }
  }
  if (av_frame_make_writable(m_pConvFrame.get()) < 0) return nullptr;
  sws_scale(m_pSws.get(), pFrame->data, pFrame->linesize, 0, pFrame->height, m_pConvFrame->data,
            m_pConvFrame->linesize);
  return m_pConvFrame.get();
}

bool CPlayEngine::ShowPicture(AVFrame* pFrame, const AVPacket* pPacket, uint32_t nGeneration) {
  // The packet that gave the picture; when draining, the picture carries its own.
  const int64_t llPacketDts = pPacket != nullptr ? pPacket->dts : pFrame->pkt_dts;
  // Decoded from a packet taken before a seek: it belongs to the old position.
  if (nGeneration != m_nSeekGeneration) return true;
  bool bFirstAfterSeek = false;
  if (m_bSeekPending) {
    if (m_pObserver != nullptr) m_pObserver->OnRendererClearing();
    m_pRender->Clear();
    if (llPacketDts != AV_NOPTS_VALUE) m_llBaseDts = llPacketDts;
    if (!IsKeyFrame(pFrame)) return true;  // decoded, not shown: the caller frees it
    m_bSeekPending = false;
    bFirstAfterSeek = true;
  }

  // A container picture is stamped with its packet's dts, a recording picture
  // with its packet's pts (ms); both as the decoder hands them back with the picture.
  const int64_t t = m_nSourceKind == 0 ? Or(pFrame->pkt_dts, pFrame->best_effort_timestamp)
                                       : Or(pFrame->pts, Or(pFrame->best_effort_timestamp, llPacketDts));
  if (t == AV_NOPTS_VALUE) return true;  // nothing to place it on the clock with

  const int64_t d = m_nLastVideoTs == 0 ? VideoTicksToMs(t) : VideoTicksToMs(t - static_cast<int64_t>(m_nLastVideoTs));
  if (static_cast<int32_t>(static_cast<uint32_t>(d)) > 0) m_hIdleEvent.Wait(1);

  {
    platform::Guard g(m_csInterval);
    m_nFrameInterval = static_cast<int>(static_cast<uint32_t>(t - static_cast<int64_t>(m_nLastVideoTs)));
    if (m_nSourceKind == 1 && m_bJustSought) {
      m_nFrameInterval = 0;
      m_bJustSought = false;
    }
  }
  {
    platform::Guard g(m_csPosition);
    m_nLastVideoTs = static_cast<uint32_t>(t);
  }

  if (platform::WaitAny({&m_hPaceEvent, &m_hStopEvent}) == 1) return false;
  uint32_t nDelay = m_nVideoDelay;
  if (nDelay > kVideoDelayLimitMs) {
    nDelay = kVideoDelayFallbackMs;
    m_nVideoDelay = nDelay;
  }
  if (m_bHasAudio && m_bHasVideo && nDelay != 0) m_hIdleEvent.Wait(nDelay);
  if (platform::WaitAny({&m_hRunEvent, &m_hStopEvent}) == 1) return false;
  if (nGeneration != m_nSeekGeneration) return true;  // waited through a seek: an old picture

  const int64_t llTimeMs = VideoTicksToMs(t);
  {
    platform::Guard g(m_csSnap);
    if (!m_pSnapFrame) m_pSnapFrame.reset(av_frame_alloc());
    if (m_pSnapFrame) {
      // A reference keeps the decoder's planes alive until the next picture.
      av_frame_unref(m_pSnapFrame.get());
      if (av_frame_ref(m_pSnapFrame.get(), pFrame) < 0) m_pSnapFrame.reset();
    }
    m_llSnapTimeMs = llTimeMs;
  }

  const AVFrame* pShow = RenderablePicture(pFrame);
  engine::PictureInfo info{llTimeMs, IsKeyFrame(pFrame), bFirstAfterSeek};
  if (m_pObserver != nullptr) m_pObserver->OnPictureSubmitting(info);
  bool bTaken = false;
  if (pShow != nullptr) {
    const auto w = static_cast<unsigned>(pShow->width);
    const auto h = static_cast<unsigned>(pShow->height);
    if (m_bHasAudio && m_bHasVideo) {
      // Shown as it comes: the delay above sets the pace.
      bTaken = m_pRender->Submit(pShow, w, h, 1);
    } else {
      const int64_t t0 = VideoTicksToMs(t - m_llBaseDts);
      platform::Trace("frame pts: %lld \n\n", static_cast<long long>(t0));
      bTaken = m_pRender->Submit(pShow, w, h, t0);
      {
        platform::Guard g(m_csPosition);
        m_nPosition = static_cast<uint32_t>(llTimeMs);
      }
      m_bSynced = true;
    }
  }
  if (bTaken) {
    ++m_nPicturesSubmitted;
  } else if (m_pObserver != nullptr) {
    m_pObserver->OnPictureRefused(info);
  }

  if (m_bStepMode) {
    if (platform::WaitAny({&m_hStepEvent, &m_hStopEvent}) == 1) return false;
    m_hStepEvent.Reset();
  }
  return true;
}

void CPlayEngine::DecodeAudio() {
  std::vector<uint8_t> buffer(kSampleBufferSize);
  engine::FramePtr frame(av_frame_alloc());
  if (!frame) return;
  AVCodecContext* ctx = m_pAudioCtx.get();

  while (m_bRunning) {
    if (ReaderJustDone()) {
      m_hIdleEvent.Wait(20);
      continue;
    }
    AVPacket* raw = nullptr;
    if (!m_pAudioQueue->Pop(&raw, kPopTimeoutMs)) {
      m_bStarvedAudio = true;
      if (m_bEndOfInput && m_bStarvedVideo) {
        if (!m_bEndPosted) NotifyEnd();
        return;
      }
      m_hIdleEvent.Wait(10);
      continue;
    }
    engine::PacketPtr pkt(raw);
    const uint32_t nGeneration = m_nSeekGeneration;
    m_bStarvedAudio = false;
    engine::Raise(m_hAnySpaceEvent);
    engine::Raise(m_hAudioSpaceEvent);

    int sent;
    {
      platform::Guard g(m_csAudioDecoder);
      sent = avcodec_send_packet(ctx, pkt.get());
    }
    for (;;) {
      int got;
      {
        platform::Guard g(m_csAudioDecoder);
        got = avcodec_receive_frame(ctx, frame.get());
      }
      if (got < 0) break;
      const bool go = PlayAudioFrame(frame.get(), pkt.get(), nGeneration, buffer);
      av_frame_unref(frame.get());
      if (!go) return;
    }
    if (sent == AVERROR(EAGAIN)) {
      platform::Guard g(m_csAudioDecoder);
      (void)avcodec_send_packet(ctx, pkt.get());
    }
  }
}

bool CPlayEngine::PlayAudioFrame(const AVFrame* pFrame, const AVPacket* pPacket, uint32_t nGeneration,
                                 std::vector<uint8_t>& buffer) {
  if (nGeneration != m_nSeekGeneration) return true;  // decoded from before a seek
  {
    platform::Guard g(m_csAudioFrame);
    if (m_nAudioFrameSize == 0) m_nAudioFrameSize = pFrame->nb_samples;
  }

  const uint8_t* pSamples = nullptr;
  int nLen = 0;
  const int nChannels = pFrame->ch_layout.nb_channels;
  if (pFrame->format == AV_SAMPLE_FMT_S16 && nChannels == m_wfx.nChannels &&
      pFrame->sample_rate == static_cast<int>(m_wfx.nSamplesPerSec)) {
    // Played as decoded: the samples, not the padding behind them in the plane.
    pSamples = pFrame->data[0];
    nLen = pFrame->nb_samples * nChannels * 2;
  } else {
    int nIn = av_samples_get_buffer_size(nullptr, nChannels, pFrame->nb_samples,
                                         static_cast<AVSampleFormat>(pFrame->format), 0);
    if (nIn < 0) nIn = 0;
    if (nIn > kSampleBufferSize) nIn = kSampleBufferSize;
    std::memset(buffer.data(), 0, buffer.size());
    int nOut = kSampleBufferSize;
    // A failed conversion plays silence of the input's length.
    nLen = ConvertAudio(pFrame, buffer.data(), nOut) == 0 ? nOut : nIn;
    pSamples = buffer.data();
  }

  // Time of the frame's first sample: a container's frame by its dts, a
  // recording's by its packet's dts (ms).
  const int64_t ts = m_nSourceKind == 0 ? Or(pFrame->pkt_dts, pFrame->best_effort_timestamp) : pPacket->dts;
  const int64_t llPtsMs = ts != AV_NOPTS_VALUE ? AudioTicksToMs(ts) : AV_NOPTS_VALUE;
  if (llPtsMs != AV_NOPTS_VALUE) {
    platform::Guard g(m_csPosition);
    m_nPosition = static_cast<uint32_t>(llPtsMs);
  }

  const uint32_t nDelay = m_nAudioDelay;
  if (nDelay != 0) m_hIdleEvent.Wait(nDelay);
  if (platform::WaitAny({&m_hRunEvent, &m_hStopEvent}) == 1) return false;
  if (nGeneration != m_nSeekGeneration) return true;  // waited through a seek: old sound

  if (m_bStepMode || m_bFast || m_bSlow || nLen <= 0) {
    // Silent while stepping and at any speed but normal.
    ClockLosesSound();
  } else {
    WriteSound(pSamples, nLen, llPtsMs == AV_NOPTS_VALUE ? CSoundOut::kNoPts : llPtsMs);
  }
  return true;
}

int CPlayEngine::ConvertAudio(const AVFrame* pFrame, uint8_t* pOut, int& nLen) {
  const int nOutChannels = m_wfx.nChannels;
  if (!m_pSwr) {
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, nOutChannels);
    AVChannelLayout inLayout{};
    if (pFrame->ch_layout.nb_channels > 0) {
      av_channel_layout_copy(&inLayout, &pFrame->ch_layout);
    } else {
      av_channel_layout_default(&inLayout, nOutChannels);
    }
    SwrContext* swr = nullptr;
    const int set = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(m_wfx.nSamplesPerSec),
                                        &inLayout, static_cast<AVSampleFormat>(pFrame->format), pFrame->sample_rate, 0,
                                        nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (set < 0 || swr == nullptr) {
      swr_free(&swr);
      return -1;
    }
    m_pSwr.reset(swr);
    if (const int r = swr_init(swr); r != 0) {
      m_pSwr.reset();
      return r;
    }
  }
  // Capacity in samples per channel of what the buffer holds.
  const int nCapacity = nLen / (2 * nOutChannels);
  uint8_t* out[] = {pOut};
  const int n = swr_convert(m_pSwr.get(), out, nCapacity, const_cast<const uint8_t**>(pFrame->extended_data),
                            pFrame->nb_samples);
  if (n < 1) return n;
  nLen = 2 * nOutChannels * n;
  return 0;
}
