#include "player/engine/VideoDecoder.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "player/engine/Clock.h"
#include "player/engine/DecodeLoop.h"
#include "player/engine/Demuxer.h"
#include "player/engine/EndTracker.h"
#include "player/engine/SnapshotHolder.h"
#include "player/engine/Transport.h"
#include "player/output/D3DRender.h"
#include "player/output/ThreadName.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace engine {
namespace {

// Late pictures are skipped, but never all of them: one is shown at least this often.
constexpr int64_t kLongestWithoutPictureMs = 250;
// Faster than normal, pictures closer together than this on the screen are
// not all shown: no screen shows much more than 60 a second, and each picture
// shown costs a conversion and two wake-ups (X4 of 25 pictures a second shows
// 50 a second, not 100).
constexpr int64_t kFastestShowGapMs = 15;
// Pictures this far before a seek's target are decoded only when others refer
// to them; the margin covers pictures shown out of their decoding order.
constexpr int64_t kPreRollMarginMs = 300;
// Pictures decoded in a row before they are due, by a decoder without threads
// of its own: decoding a few at a time keeps the decoder's tables and the
// pictures it predicts from in the processor's caches, where one picture every
// 40 ms finds them cold (about an eighth more processor time at 1080p). The
// pictures are shown at the same times; a quarter of a second at 25 a second
// holds 19 MB at 1080p.
constexpr size_t kDecodeAhead = 6;
// Decoding ahead stops while the next picture is due this soon.
constexpr int64_t kDecodeAheadMarginMs = 10;

bool IsKeyFrame(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
  return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return f->key_frame != 0;
#endif
}

// Decoder threads for pictures that one core cannot decode in time.
void ChooseDecoderThreads(AVCodecContext* ctx, int nWidth, int nHeight) {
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

}  // namespace

VideoDecoder::VideoDecoder(Transport& transport, Clock& clock, EndTracker& end, SnapshotHolder& snapshot,
                           Demuxer& demuxer, CD3DRender& render, IPlayObserver* pObserver)
    : m_transport(transport),
      m_clock(clock),
      m_end(end),
      m_snapshot(snapshot),
      m_demuxer(demuxer),
      m_render(render),
      m_pObserver(pObserver) {}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Open(const SourceInfo& info) {
  const AVCodec* pCodec = avcodec_find_decoder(info.videoCodec);
  if (pCodec == nullptr) return false;
  m_pCtx.reset(avcodec_alloc_context3(pCodec));
  if (!m_pCtx) return false;
  if (info.pVideoPar != nullptr) {
    if (avcodec_parameters_to_context(m_pCtx.get(), info.pVideoPar) < 0) return false;
    // The decoder stamps its frames in the stream's time base.
    m_pCtx->pkt_timebase = info.tbVideo;
  } else {
    m_pCtx->pkt_timebase = AVRational{40, 1000};
  }
  ChooseDecoderThreads(m_pCtx.get(), info.nWidth, info.nHeight);
  if (avcodec_open2(m_pCtx.get(), pCodec, nullptr) < 0) return false;
  m_tb = info.tbVideo;
  m_llStartMs = info.llVideoStartMs;
  return true;
}

void VideoDecoder::Close() {
  m_pCtx.reset();
  m_pSws.reset();
  m_pConvFrame.reset();
  m_pLastSkipped.reset();
}

int64_t VideoDecoder::TicksToMs(int64_t ts) const { return av_rescale_q(ts, m_tb, AVRational{1, 1000}); }

int64_t VideoDecoder::PictureTimeMs(const AVFrame* pFrame) const {
  // A picture's own presentation time; a recording stamps its packets in ms.
  const int64_t t = Or(pFrame->best_effort_timestamp, Or(pFrame->pts, pFrame->pkt_dts));
  if (t == AV_NOPTS_VALUE) return kNoTime;
  return TicksToMs(t) - m_llStartMs;
}

bool VideoDecoder::SeekPending() const { return m_nLanded != m_clock.Generation(); }

void VideoDecoder::StartOver(const SeekMark& mark) {
  avcodec_flush_buffers(m_pCtx.get());
  m_nGeneration = mark.nGeneration;
  m_llSeekTarget = mark.llTargetMs;
  if (m_pLastSkipped) av_frame_unref(m_pLastSkipped.get());
  if (m_pObserver != nullptr) m_pObserver->OnRendererClearing();
  m_render.Clear();
}

void VideoDecoder::Run() {
  output::NameThisThread("mv-video");
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!frame) return;
  AVCodecContext* ctx = m_pCtx.get();
  CPacketQueue& queue = m_demuxer.VideoQueue();
  // Pictures decoded and not yet shown, in order, with the seek they were
  // decoded after. A decoder with threads of its own runs ahead by itself.
  std::deque<std::pair<ffmpeg::FramePtr, uint32_t>> ahead;
  const size_t nAheadMost = ctx->active_thread_type != 0 ? 1 : kDecodeAhead;
  bool bShowing = false;  // showing down to the last picture ahead before decoding again
  const auto showNext = [&] {
    const auto [pic, nGen] = std::move(ahead.front());
    ahead.pop_front();
    return ShowPicture(pic.get(), nGen);
  };
  while (m_transport.Running()) {
    // A seek makes what was decoded before it worthless.
    const uint32_t nNow = m_clock.Generation();
    while (!ahead.empty() && ahead.front().second != nNow) ahead.pop_front();
    // Down to one picture, decode again; at the most, show (a decoder with
    // threads: one picture, shown before the next is decoded).
    if (ahead.size() <= 1) bShowing = false;
    if (ahead.size() >= nAheadMost) bShowing = true;
    if (!ahead.empty() && (bShowing || MustShowNow(ahead.front().first.get()))) {
      if (!showNext()) break;
      continue;
    }
    AVPacket* raw = nullptr;
    const bool bDrain = m_demuxer.Next(queue, m_nGeneration == nNow, raw);
    if (raw == nullptr && !bDrain) {
      // Nothing to decode for now: what is decoded is shown meanwhile.
      if (!ahead.empty()) {
        if (!showNext()) break;
        continue;
      }
      m_transport.WaitFor(queue.m_hDataEvent, m_transport.VideoWake());
      continue;
    }
    ffmpeg::PacketPtr pkt(raw);
    if (SeekMark mark; ReadSeekMark(pkt.get(), mark)) {
      StartOver(mark);
      continue;
    }
    // Packets from before a seek whose mark is on its way.
    if (pkt && m_nGeneration != nNow) continue;
    // Well before a seek's target only the pictures others are predicted from
    // need decoding: the rest would not be shown anyway.
    const bool bPreRoll = pkt && m_nLanded != m_nGeneration && pkt->pts != AV_NOPTS_VALUE &&
                          TicksToMs(pkt->pts) - m_llStartMs < m_llSeekTarget - kPreRollMarginMs;
    ctx->skip_frame = bPreRoll ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const uint32_t nGeneration = m_nGeneration;
    const bool go = Decode(ctx, pkt.get(), frame.get(), m_clock, nGeneration, [&](AVFrame* f) {
      ++m_nPicturesDecoded;
      ffmpeg::FramePtr pic(av_frame_alloc());
      if (!pic) return false;
      av_frame_move_ref(pic.get(), f);
      ahead.emplace_back(std::move(pic), nGeneration);
      return true;
    });
    if (!go) break;
    m_nReorderMs = ctx->has_b_frames * std::max(m_nFrameInterval.load(), 1);
    if (!bDrain) continue;
    bool bShown = true;
    while (bShown && !ahead.empty()) bShown = showNext();
    if (!bShown) break;
    // Everything decoded. A seek into the last picture's time found nothing at
    // or after its target: it ends on the last picture there is.
    if (m_nLanded != nGeneration && m_pLastSkipped && m_pLastSkipped->buf[0] != nullptr) {
      m_bSeekToLast = true;
      const bool shown = ShowPicture(m_pLastSkipped.get(), nGeneration);
      m_bSeekToLast = false;
      av_frame_unref(m_pLastSkipped.get());
      if (!shown) break;
    }
    // The end is the last picture on the screen, not in the renderer's queue.
    while (m_transport.Running() && nGeneration == m_clock.Generation() && !m_render.IsIdle()) {
      m_transport.WaitFor(m_render.IdleEvent(), m_transport.VideoWake());
    }
    m_end.Done(EndTracker::Part::Video, nGeneration);
    // Nothing more comes until a seek: wait for its mark rather than drain again.
    while (m_transport.Running() && nGeneration == m_clock.Generation() && queue.Count() == 0) {
      m_transport.WaitFor(queue.m_hDataEvent, m_transport.VideoWake());
    }
  }
  platform::Trace("video thread exit!\n");
}

bool VideoDecoder::MustShowNow(const AVFrame* pFrame) {
  // A seek landing, the first picture, stepping and pause go picture by picture.
  if (m_nLanded != m_nGeneration || !m_bSynced || m_transport.Stepping() || !m_transport.Runnable()) return true;
  const int64_t t = PictureTimeMs(pFrame);
  if (t == kNoTime) return true;
  const Delays d = ComputeDelays(m_clock.Read(), t, kNoTime, m_clock.CurrentSpeed());
  return d.bStartClock || d.bDropPicture || d.llVideoMs <= kDecodeAheadMarginMs;
}

const AVFrame* VideoDecoder::RenderablePicture(const AVFrame* pFrame) {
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
  // The renderer may still hold the last conversion: a new buffer then.
  if (av_frame_make_writable(m_pConvFrame.get()) < 0) return nullptr;
  sws_scale(m_pSws.get(), pFrame->data, pFrame->linesize, 0, pFrame->height, m_pConvFrame->data,
            m_pConvFrame->linesize);
  return m_pConvFrame.get();
}

bool VideoDecoder::ShowPicture(AVFrame* pFrame, uint32_t nGeneration) {
  if (nGeneration != m_clock.Generation()) return true;  // from before a seek
  const int64_t t = PictureTimeMs(pFrame);
  if (t == kNoTime) return true;  // nothing to place it on the clock with

  // The interval between pictures as decoded (also those a seek skips).
  if (m_llPrevDecodedMs != kNoTime && t > m_llPrevDecodedMs && t - m_llPrevDecodedMs < 1000) {
    m_nFrameInterval = static_cast<int>(t - m_llPrevDecodedMs);
  }
  const int nInterval = m_nFrameInterval;
  if (!m_bSeekToLast) m_llPrevDecodedMs = t;

  bool bFirstAfterSeek = false;
  if (m_nLanded != nGeneration) {
    // Nothing from before the target is shown: the pictures from the key frame
    // up to it are only decoded. The picture that covers the target is shown.
    if (m_nKeyGeneration != nGeneration) {
      if (!IsKeyFrame(pFrame)) return true;
      m_nKeyGeneration = nGeneration;
    }
    if (t + nInterval / 2 < m_llSeekTarget && !m_bSeekToLast) {
      if (!m_pLastSkipped) m_pLastSkipped.reset(av_frame_alloc());
      if (m_pLastSkipped) {
        av_frame_unref(m_pLastSkipped.get());
        if (av_frame_ref(m_pLastSkipped.get(), pFrame) < 0) m_pLastSkipped.reset();
      }
      return true;
    }
    bFirstAfterSeek = true;
  }

  const bool bFirstOfAll = !m_bSynced;
  if (!bFirstAfterSeek && !bFirstOfAll && m_llLastShownMs != kNoTime && t > m_llLastShownMs) {
    const Speed speed = m_clock.CurrentSpeed();
    if (speed.nNum > speed.nDen && (t - m_llLastShownMs) * speed.nDen < kFastestShowGapMs * speed.nNum) return true;
  }
  bool bStartClock = false;
  bool bStep = false;
  for (;;) {
    if (!m_transport.Running()) return false;
    if (nGeneration != m_clock.Generation()) return true;
    if (m_transport.Stepping()) {
      // One picture per step, shown at once; the clock shows where it is. A
      // seek while stepping shows its picture without waiting for a step.
      if (!bFirstAfterSeek && !m_transport.WaitStep()) continue;
      bStep = true;
      break;
    }
    if (!m_transport.Runnable()) {
      // A seek while paused shows the picture it lands on and holds there.
      if (bFirstAfterSeek) {
        bStep = true;
        break;
      }
      m_transport.WaitRunnable(m_transport.VideoWake());
      continue;
    }
    const Delays d = ComputeDelays(m_clock.Read(), t, kNoTime, m_clock.CurrentSpeed());
    if (d.bStartClock) {
      bStartClock = true;
      break;
    }
    if (d.bDropPicture && !bFirstAfterSeek && !bFirstOfAll &&
        platform::NowMs() - m_llLastShownTick < kLongestWithoutPictureMs) {
      ++m_nPicturesDropped;
      if (m_pObserver != nullptr) m_pObserver->OnPictureDropped(PictureInfo{t, IsKeyFrame(pFrame), false});
      return true;
    }
    if (d.llVideoMs <= 0) break;
    // Pause, a seek, a new speed or Stop cut the wait short.
    m_transport.Sleep(m_transport.VideoWake(), d.llVideoMs);
  }
  // A picture of a generation a seek has made old neither starts the clock
  // nor reaches the screen: the clock checks the generation under its lock,
  // and the renderer is cleared by this thread when it meets the seek's mark.
  // Sound waiting for the clock waits for a time it can foresee while the
  // clock runs on; a clock that starts, jumps on or stands at a stepped
  // picture is news to it.
  bool bClockNews = false;
  if (bStep) {
    if (!m_clock.FreezeFor(nGeneration, t)) return true;
    bClockNews = true;
  }
  if (bStartClock) {
    bool bOn = false;
    if (!m_clock.StartFor(nGeneration, t, bOn)) return true;
    bClockNews = bClockNews || bOn;
  }
  if (bClockNews) m_transport.WakeAudio();
  if (nGeneration != m_clock.Generation()) return true;
  if (bFirstAfterSeek) m_nLanded = nGeneration;
  return SubmitPicture(pFrame, t, bFirstAfterSeek);
}

bool VideoDecoder::SubmitPicture(AVFrame* pFrame, int64_t llTimeMs, bool bFirstAfterSeek) {
  m_snapshot.Keep(pFrame, llTimeMs);
  m_llShownMs = llTimeMs;
  const AVFrame* pShow = RenderablePicture(pFrame);
  const PictureInfo info{llTimeMs, IsKeyFrame(pFrame), bFirstAfterSeek};
  if (m_pObserver != nullptr) m_pObserver->OnPictureSubmitting(info);
  // The clock has paced the picture: the renderer shows it as it comes.
  const bool bTaken = pShow != nullptr && m_render.Submit(pShow, static_cast<unsigned>(pShow->width),
                                                          static_cast<unsigned>(pShow->height), 1);
  if (bTaken) {
    ++m_nPicturesSubmitted;
  } else if (m_pObserver != nullptr) {
    m_pObserver->OnPictureRefused(info);
  }
  if (!m_bSynced) {
    // The first picture is on the screen: the index may have the disk now.
    if (Indexer* pIndex = m_demuxer.Index()) pIndex->Begin();
  }
  m_bSynced = true;
  m_llLastShownTick = platform::NowMs();
  m_llLastShownMs = llTimeMs;
  return true;
}

}  // namespace engine
