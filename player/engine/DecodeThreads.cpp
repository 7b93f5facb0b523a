// The decoding threads: the video thread decodes pictures, waits until the
// clock reaches each one and hands it to the renderer; the audio thread decodes
// sound, converts it to 16-bit interleaved PCM and writes it to the sound
// output. Both stay until Stop: after the end of the source they wait for a
// seek, and the end of playback is posted once both have played everything.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "player/engine/PlayEngine.h"
#include "player/output/D3DRender.h"
#include "player/output/ThreadName.h"
#include "recording/RecordSound.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int kSampleBufferSize = 100000;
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
// Decoded sound goes to the output in blocks of at least this length: each
// write and each block the device finishes wakes a thread, and a decoded
// frame is only 20-40 ms long.
constexpr int64_t kSoundBlockMs = 300;
// Sound that starts further than this from where the gathered block ends is
// a block of its own, stamped with its own time.
constexpr int64_t kSoundJoinMs = 10;

bool IsKeyFrame(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
  return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return f->key_frame != 0;
#endif
}

int64_t Or(int64_t ts, int64_t fallback) { return ts != AV_NOPTS_VALUE ? ts : fallback; }

// Sends a packet (nullptr: drain) and hands every frame that comes out to
// `use`, with the decoder lock held only around the decoder's own calls. A
// packet the decoder refuses while it holds frames is sent again once they are
// out, unless a seek has flushed the decoder in between. False when `use` says
// the thread must end.
template <typename Use>
bool Decode(platform::CriticalSection& cs, AVCodecContext* ctx, const AVPacket* pkt, AVFrame* frame,
            const std::atomic<uint32_t>& generation, uint32_t nGeneration, Use use) {
  int sent;
  {
    platform::Guard g(cs);
    if (generation != nGeneration) return true;
    sent = avcodec_send_packet(ctx, pkt);
  }
  for (;;) {
    for (;;) {
      int got;
      {
        platform::Guard g(cs);
        if (generation != nGeneration) return true;
        got = avcodec_receive_frame(ctx, frame);
      }
      if (got < 0) break;
      const bool go = use(frame);
      av_frame_unref(frame);
      if (!go) return false;
    }
    if (sent != AVERROR(EAGAIN) || pkt == nullptr) return true;
    platform::Guard g(cs);
    if (generation != nGeneration) return true;
    sent = avcodec_send_packet(ctx, pkt);
  }
}

}  // namespace

void CPlayEngine::PlayedToTheEnd() {
  if (!m_bVideoDone || !m_bAudioDone) return;
  // Both decoding threads may get here at the same moment: only one posts.
  bool expected = false;
  if (!m_bEndPosted.compare_exchange_strong(expected, true)) return;
  if (m_hNotifyWnd != nullptr) m_hNotifyWnd->PostCommand(engine::kCmdPlaybackEnded, m_nId);
}

int64_t CPlayEngine::PictureTimeMs(const AVFrame* pFrame) const {
  // A picture's own presentation time; a recording stamps its packets in ms.
  const int64_t t = Or(pFrame->best_effort_timestamp, Or(pFrame->pts, pFrame->pkt_dts));
  if (t == AV_NOPTS_VALUE) return engine::kNoTime;
  return VideoTicksToMs(t) - m_llStartMs;
}

unsigned CPlayEngine::VideoThread() {
  output::NameThisThread("mv-video");
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!frame) return 0;
  AVCodecContext* ctx = m_pVideoCtx.get();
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
  while (m_bRunning) {
    // A seek makes what was decoded before it worthless.
    while (!ahead.empty() && ahead.front().second != m_nSeekGeneration) ahead.pop_front();
    // Down to one picture, decode again; at the most, show (a decoder with
    // threads: one picture, shown before the next is decoded).
    if (ahead.size() <= 1) bShowing = false;
    if (ahead.size() >= nAheadMost) bShowing = true;
    if (!ahead.empty() && (bShowing || MustShowNow(ahead.front().first.get()))) {
      if (!showNext()) break;
      continue;
    }
    AVPacket* raw = nullptr;
    bool bDrain = false;
    uint32_t nGeneration;
    {
      platform::Guard g(m_csVideoDecoder);
      nGeneration = m_nSeekGeneration;
      // The end flag before the pop: set after the last push, so an empty queue
      // then means everything has been taken.
      const bool bEnd = m_bEndOfInput;
      if (!m_pVideoQueue->Pop(&raw, 0)) bDrain = bEnd && !m_bVideoDone;
      // Well before a seek's target only the pictures others are predicted from
      // need decoding: the rest would not be shown anyway.
      const bool bPreRoll = raw != nullptr && m_bSeekPending && raw->pts != AV_NOPTS_VALUE &&
                            VideoTicksToMs(raw->pts) - m_llStartMs < m_llSeekTarget - kPreRollMarginMs;
      ctx->skip_frame = bPreRoll ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    }
    if (raw == nullptr && !bDrain) {
      // Nothing to decode for now: what is decoded is shown meanwhile.
      if (!ahead.empty()) {
        if (!showNext()) break;
        continue;
      }
      (void)platform::WaitAny({&m_pVideoQueue->m_hDataEvent, &m_hVideoWake, &m_hStopEvent});
      continue;
    }
    ffmpeg::PacketPtr pkt(raw);
    const bool go = Decode(m_csVideoDecoder, ctx, pkt.get(), frame.get(), m_nSeekGeneration, nGeneration,
                           [&](AVFrame* f) {
                             ++m_nPicturesDecoded;
                             ffmpeg::FramePtr pic(av_frame_alloc());
                             if (!pic) return false;
                             av_frame_move_ref(pic.get(), f);
                             ahead.emplace_back(std::move(pic), nGeneration);
                             return true;
                           });
    if (!go) break;
    if (!bDrain) continue;
    bool bShown = true;
    while (bShown && !ahead.empty()) bShown = showNext();
    if (!bShown) break;
    // Everything decoded. A seek into the last picture's time found nothing at
    // or after its target: it ends on the last picture there is.
    if (m_bSeekPending && m_pLastSkipped && m_pLastSkipped->buf[0] != nullptr) {
      m_bSeekToLast = true;
      const bool shown = ShowPicture(m_pLastSkipped.get(), nGeneration);
      m_bSeekToLast = false;
      av_frame_unref(m_pLastSkipped.get());
      if (!shown) break;
    }
    // The end is the last picture on the screen, not in the renderer's queue.
    while (m_bRunning && nGeneration == m_nSeekGeneration && !m_pRender->IsIdle()) {
      (void)platform::WaitAny({&m_pRender->IdleEvent(), &m_hVideoWake, &m_hStopEvent});
    }
    {
      platform::Guard g(m_csVideoDecoder);
      if (nGeneration != m_nSeekGeneration) continue;
      m_bVideoDone = true;
    }
    PlayedToTheEnd();
  }
  platform::Trace("video thread exit!\n");
  return 0;
}

bool CPlayEngine::MustShowNow(const AVFrame* pFrame) {
  // A seek landing, the first picture, stepping and pause go picture by picture.
  if (m_bSeekPending || !m_bSynced || m_bStepMode || !m_hRunEvent.IsSet()) return true;
  const int64_t t = PictureTimeMs(pFrame);
  if (t == engine::kNoTime) return true;
  const engine::Delays d = engine::ComputeDelays(ReadClock(), t, engine::kNoTime, CurrentSpeed());
  return d.bStartClock || d.bDropPicture || d.llVideoMs <= kDecodeAheadMarginMs;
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
  // The renderer may still hold the last conversion: a new buffer then.
  if (av_frame_make_writable(m_pConvFrame.get()) < 0) return nullptr;
  sws_scale(m_pSws.get(), pFrame->data, pFrame->linesize, 0, pFrame->height, m_pConvFrame->data,
            m_pConvFrame->linesize);
  return m_pConvFrame.get();
}

bool CPlayEngine::ShowPicture(AVFrame* pFrame, uint32_t nGeneration) {
  if (nGeneration != m_nSeekGeneration) return true;  // from before a seek
  const int64_t t = PictureTimeMs(pFrame);
  if (t == engine::kNoTime) return true;  // nothing to place it on the clock with

  // The interval between pictures as decoded (also those a seek skips).
  int nInterval;
  {
    platform::Guard g(m_csInterval);
    if (m_llPrevDecodedMs != engine::kNoTime && t > m_llPrevDecodedMs && t - m_llPrevDecodedMs < 1000) {
      m_nFrameInterval = static_cast<int>(t - m_llPrevDecodedMs);
    }
    nInterval = m_nFrameInterval;
  }
  if (!m_bSeekToLast) m_llPrevDecodedMs = t;

  bool bFirstAfterSeek = false;
  if (m_bSeekPending) {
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
  if (!bFirstAfterSeek && !bFirstOfAll && m_llLastShownMs != engine::kNoTime && t > m_llLastShownMs) {
    const engine::Speed speed = CurrentSpeed();
    if (speed.nNum > speed.nDen && (t - m_llLastShownMs) * speed.nDen < kFastestShowGapMs * speed.nNum) return true;
  }
  bool bStartClock = false;
  bool bStep = false;
  for (;;) {
    if (!m_bRunning) return false;
    if (nGeneration != m_nSeekGeneration) return true;
    if (m_bStepMode) {
      // One picture per step, shown at once; the clock shows where it is.
      if (platform::WaitAny({&m_hStepEvent, &m_hVideoWake, &m_hStopEvent}) != 0 || !m_bStepMode) continue;
      bStep = true;
      break;
    }
    if (!m_hRunEvent.IsSet()) {
      (void)platform::WaitAny({&m_hRunEvent, &m_hVideoWake, &m_hStopEvent});
      continue;
    }
    const engine::Delays d = engine::ComputeDelays(ReadClock(), t, engine::kNoTime, CurrentSpeed());
    if (d.bStartClock) {
      bStartClock = true;
      m_nVideoDelay = 0;
      break;
    }
    if (d.bDropPicture && !bFirstAfterSeek && !bFirstOfAll &&
        platform::NowMs() - m_llLastShownTick < kLongestWithoutPictureMs) {
      ++m_nPicturesDropped;
      if (m_pObserver != nullptr) m_pObserver->OnPictureDropped(engine::PictureInfo{t, IsKeyFrame(pFrame), false});
      return true;
    }
    m_nVideoDelay = static_cast<uint32_t>(std::max<int64_t>(d.llVideoMs, 0));
    if (d.llVideoMs <= 0) break;
    // Pause, a seek, a new speed or Stop cut the wait short.
    (void)platform::WaitAny({&m_hVideoWake, &m_hStopEvent}, d.llVideoMs);
  }
  // A seek holds this lock while it moves the clock and clears the renderer:
  // a picture from before it neither starts the clock nor reaches the screen.
  platform::Guard g(m_csVideoDecoder);
  if (nGeneration != m_nSeekGeneration) return true;
  // Sound waiting for the clock waits for a time it can foresee while the
  // clock runs on; a clock that starts, jumps on or stands at a stepped
  // picture is news to it.
  bool bClockNews = false;
  if (bStep) {
    FreezeClockAt(t);
    bClockNews = true;
  }
  if (bStartClock) bClockNews = StartClockAt(t) || bClockNews;
  if (bClockNews) m_hAudioWake.Set();
  if (bFirstAfterSeek) m_bSeekPending = false;
  return SubmitPicture(pFrame, t, bFirstAfterSeek);
}

bool CPlayEngine::SubmitPicture(AVFrame* pFrame, int64_t llTimeMs, bool bFirstAfterSeek) {
  {
    platform::Guard g(m_csPosition);
    m_nLastVideoTs = static_cast<uint32_t>(std::max<int64_t>(llTimeMs, 0));
  }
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
  const engine::PictureInfo info{llTimeMs, IsKeyFrame(pFrame), bFirstAfterSeek};
  if (m_pObserver != nullptr) m_pObserver->OnPictureSubmitting(info);
  // The clock has paced the picture: the renderer shows it as it comes.
  const bool bTaken = pShow != nullptr && m_pRender->Submit(pShow, static_cast<unsigned>(pShow->width),
                                                            static_cast<unsigned>(pShow->height), 1);
  if (bTaken) {
    ++m_nPicturesSubmitted;
  } else if (m_pObserver != nullptr) {
    m_pObserver->OnPictureRefused(info);
  }
  m_bSynced = true;
  m_llLastShownTick = platform::NowMs();
  m_llLastShownMs = llTimeMs;
  return true;
}

unsigned CPlayEngine::AudioThread() {
  output::NameThisThread("mv-audio");
  std::vector<uint8_t> buffer(kSampleBufferSize);
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!frame || !m_pSoundOut) return 0;
  AVCodecContext* ctx = m_pAudioCtx.get();
  uint32_t nSoundGeneration = m_nSeekGeneration;  // the seek the recording's sound decoder was reset for
  while (m_bRunning) {
    AVPacket* raw = nullptr;
    bool bDrain = false;
    uint32_t nGeneration;
    {
      platform::Guard g(m_csAudioDecoder);
      nGeneration = m_nSeekGeneration;
      const bool bEnd = m_bEndOfInput;
      if (!m_pAudioQueue->Pop(&raw, 0)) bDrain = bEnd && !m_bAudioDone;
    }
    if (raw == nullptr && !bDrain) {
      // Nothing more to add to the block for now: it is played as it is
      // rather than let the device run dry.
      if (!FlushSound()) break;
      (void)platform::WaitAny({&m_pAudioQueue->m_hDataEvent, &m_hAudioWake, &m_hStopEvent});
      continue;
    }
    ffmpeg::PacketPtr pkt(raw);
    bool go = true;
    if (m_pRecordSound) {
      // The recording's own sound decoder belongs to this thread alone: it is
      // reset here, for the seek that made the packets it gets now.
      if (nSoundGeneration != nGeneration) {
        m_pRecordSound->Reset();
        nSoundGeneration = nGeneration;
      }
      const int64_t llPacketMs = pkt ? pkt->dts - m_llAudioStartMs : engine::kNoTime;
      int64_t llSamples = 0;  // delivered for this packet so far
      const auto sink = [&](uint8_t* const* planes, int samples) {
        const int64_t llPts = llPacketMs == engine::kNoTime || m_wfx.nSamplesPerSec == 0
                                  ? engine::kNoTime
                                  : llPacketMs + llSamples * 1000 / m_wfx.nSamplesPerSec;
        llSamples += samples;
        return GatherSound(planes[0], samples * m_wfx.nBlockAlign, llPts, nGeneration);
      };
      go = pkt ? m_pRecordSound->Decode(pkt.get(), sink) : m_pRecordSound->Flush(sink);
    } else {
      go = Decode(m_csAudioDecoder, ctx, pkt.get(), frame.get(), m_nSeekGeneration, nGeneration,
                  [&](AVFrame* f) { return PlayAudioFrame(f, nGeneration, buffer); });
    }
    if (!go) break;
    if (!bDrain) continue;
    if (!FlushSound()) break;
    // The end is the last sound heard, not the last written.
    while (m_bRunning && nGeneration == m_nSeekGeneration && m_pSoundOut->QueuedCount() > 0) {
      (void)platform::WaitAny({&m_pSoundOut->DrainedEvent(), &m_hAudioWake, &m_hStopEvent});
    }
    {
      platform::Guard g(m_csAudioDecoder);
      if (nGeneration != m_nSeekGeneration) continue;
      m_bAudioDone = true;
    }
    PlayedToTheEnd();
  }
  return 0;
}

bool CPlayEngine::PlayAudioFrame(const AVFrame* pFrame, uint32_t nGeneration, std::vector<uint8_t>& buffer) {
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
    int nOut = kSampleBufferSize;
    if (ConvertAudio(pFrame, buffer.data(), nOut) == 0) {
      nLen = nOut;
    } else {
      // A failed conversion plays silence of the input's length.
      std::memset(buffer.data(), 0, static_cast<size_t>(nIn));
      nLen = nIn;
    }
    pSamples = buffer.data();
  }
  if (nLen <= 0) return true;
  // Time of the frame's first sample.
  const int64_t ts = Or(pFrame->best_effort_timestamp, pFrame->pkt_dts);
  return GatherSound(pSamples, nLen, ts != AV_NOPTS_VALUE ? AudioTicksToMs(ts) - m_llAudioStartMs : engine::kNoTime,
                     nGeneration);
}

bool CPlayEngine::GatherSound(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration) {
  const int64_t llBytesPerSec = std::max<int64_t>(m_wfx.nAvgBytesPerSec, 1);
  const int nAlign = std::max<int>(m_wfx.nBlockAlign, 1);
  // The largest block the output takes, in whole samples.
  const int nMax = CSoundOut::kBufferSize - CSoundOut::kBufferSize % nAlign;
  const int64_t llWanted = std::min<int64_t>(llBytesPerSec * kSoundBlockMs / 1000, nMax);
  while (nLen > 0) {
    if (!m_soundBlock.empty()) {
      const int64_t llEnd = m_llSoundBlockPts == engine::kNoTime
                                ? engine::kNoTime
                                : m_llSoundBlockPts + static_cast<int64_t>(m_soundBlock.size()) * 1000 / llBytesPerSec;
      const bool bJoins = nGeneration == m_nSoundBlockGeneration && static_cast<int>(m_soundBlock.size()) < nMax &&
                          (llPtsMs == engine::kNoTime ||
                           (llEnd != engine::kNoTime && std::llabs(llPtsMs - llEnd) <= kSoundJoinMs));
      if (!bJoins && !FlushSound()) return false;
    }
    if (m_soundBlock.empty()) {
      m_llSoundBlockPts = llPtsMs;
      m_nSoundBlockGeneration = nGeneration;
    }
    const int nTake = std::min(nLen, nMax - static_cast<int>(m_soundBlock.size()));
    m_soundBlock.insert(m_soundBlock.end(), pSamples, pSamples + nTake);
    pSamples += nTake;
    nLen -= nTake;
    // What is left of the input goes on from the end of this block.
    if (llPtsMs != engine::kNoTime) llPtsMs += nTake * 1000 / llBytesPerSec;
    if (static_cast<int64_t>(m_soundBlock.size()) >= llWanted && !FlushSound()) return false;
  }
  return true;
}

bool CPlayEngine::FlushSound() {
  if (m_soundBlock.empty()) return true;
  const bool go = PlayAudioBlock(m_soundBlock.data(), static_cast<int>(m_soundBlock.size()), m_llSoundBlockPts,
                                 m_nSoundBlockGeneration);
  m_soundBlock.clear();
  return go;
}

bool CPlayEngine::PlayAudioBlock(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration) {
  if (nLen <= 0) return true;
  int64_t llTarget = engine::kNoTime;
  {
    platform::Guard g(m_csClock);
    if (nGeneration != m_nSeekGeneration) return true;  // decoded from before a seek
    llTarget = m_llSoundFromMs;
  }
  if (llPtsMs != engine::kNoTime && llTarget != engine::kNoTime) {
    // After a seek nothing before the target is heard: whole frames before it
    // go, the frame across it loses its head. This holds for as long as the
    // sound decoded for the seek lasts, however soon its picture is shown.
    const int64_t llBytesPerSec = m_wfx.nAvgBytesPerSec;
    const int64_t llEnd = llPtsMs + nLen * 1000 / std::max<int64_t>(llBytesPerSec, 1);
    if (llEnd <= llTarget) return true;
    if (llPtsMs < llTarget) {
      int64_t skip = (llTarget - llPtsMs) * llBytesPerSec / 1000;
      skip -= skip % std::max<int>(m_wfx.nBlockAlign, 1);
      pSamples += skip;
      nLen -= static_cast<int>(skip);
      llPtsMs = llTarget;
      if (nLen <= 0) return true;
    }
  }
  if (llPtsMs != engine::kNoTime) {
    platform::Guard g(m_csPosition);
    m_nPosition = static_cast<uint32_t>(std::max<int64_t>(llPtsMs, 0));
  }

  for (;;) {
    if (!m_bRunning) return false;
    if (nGeneration != m_nSeekGeneration) return true;  // waited through a seek: old sound
    if (!m_hRunEvent.IsSet() && !m_bStepMode) {
      (void)platform::WaitAny({&m_hRunEvent, &m_hAudioWake, &m_hStopEvent});
      continue;
    }
    // Silent while stepping and at any speed but normal.
    const bool bPlayable = !m_bStepMode && m_nSpeedMode == kSpeedNormal;
    // Sound follows sound without waiting: the device's pace is the clock.
    if (bPlayable && !m_bSoundResync && m_pSoundOut->GetPendingMs() > 0) break;
    if (llPtsMs == engine::kNoTime) {
      if (bPlayable) break;
      ClockLosesSound();
      return true;
    }
    // Sound that starts (again) waits for the clock to reach it; sound that is
    // not played is let go as the clock passes it.
    const engine::Delays d = engine::ComputeDelays(ReadClock(), engine::kNoTime, llPtsMs, CurrentSpeed());
    if (d.llAudioMs == engine::kNoTime) {
      (void)platform::WaitAny({&m_hAudioWake, &m_hStopEvent});
      continue;
    }
    m_nAudioDelay = static_cast<uint32_t>(std::max<int64_t>(d.llAudioMs, 0));
    if (d.llAudioMs > 0) {
      (void)platform::WaitAny({&m_hAudioWake, &m_hStopEvent}, d.llAudioMs);
      continue;
    }
    if (!bPlayable) {
      ClockLosesSound();
      return true;
    }
    if (d.bDropSound) return true;
    ClockLosesSound();  // the heard sound picks up here
    break;
  }
  WriteSound(pSamples, nLen, llPtsMs == engine::kNoTime ? CSoundOut::kNoPts : llPtsMs, nGeneration);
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
  if (n < 0) return n;
  nLen = 2 * nOutChannels * n;
  return 0;
}
