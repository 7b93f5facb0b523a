#include "player/engine/SoundDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Trace.h"
#include "player/engine/Clock.h"
#include "player/engine/DecodeLoop.h"
#include "player/engine/Demuxer.h"
#include "player/engine/EndTracker.h"
#include "player/engine/Transport.h"
#include "player/output/ThreadName.h"
#include "recording/RecordSound.h"

extern "C" {
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace engine {
namespace {

constexpr int kSampleBufferSize = 100000;
// Decoded sound goes to the output in blocks of at least this length: each
// write and each block the device finishes wakes a thread, and a decoded
// frame is only 20-40 ms long.
constexpr int64_t kSoundBlockMs = 300;
// Sound that starts further than this from where the gathered block ends is
// a block of its own, stamped with its own time.
constexpr int64_t kSoundJoinMs = 10;

}  // namespace

SoundDecoder::SoundDecoder(Transport& transport, Clock& clock, EndTracker& end, Demuxer& demuxer,
                           CSoundOut& soundOut)
    : m_transport(transport), m_clock(clock), m_end(end), m_demuxer(demuxer), m_soundOut(soundOut) {}

SoundDecoder::~SoundDecoder() = default;

bool SoundDecoder::OpenOutput(int nRate, int nChannels) {
  if (nChannels <= 0 || nChannels > 8 || nRate <= 0) return false;
  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(nChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  return m_soundOut.Open(m_wfx);
}

bool SoundDecoder::Open(const SourceInfo& info) {
  if (!info.bSound) return false;
  m_tb = info.tbAudio;
  m_llStartMs = info.llAudioStartMs;
  if (info.pAudioPar != nullptr) {
    const AVCodec* pCodec = avcodec_find_decoder(info.pAudioPar->codec_id);
    if (pCodec == nullptr) return false;
    m_pCtx.reset(avcodec_alloc_context3(pCodec));
    if (!m_pCtx || avcodec_parameters_to_context(m_pCtx.get(), info.pAudioPar) < 0) return false;
    // The decoder stamps its frames in the stream's time base.
    m_pCtx->pkt_timebase = info.tbAudio;
    if (avcodec_open2(m_pCtx.get(), pCodec, nullptr) < 0 ||
        !OpenOutput(m_pCtx->sample_rate, m_pCtx->ch_layout.nb_channels)) {
      m_pCtx.reset();
      return false;
    }
    return true;
  }
  // The recording's sound goes through the decoder the converter uses too,
  // brought to the format the sound output is opened with.
  auto sound = std::make_unique<CRecordSound>();
  CRecordSound::Output out;
  if (!sound->Open(info.nRecordAudioCodec, info.nSampleRate, info.nChannels, out)) return false;
  const RecordSoundFormat f = sound->Expected();
  out.format = AV_SAMPLE_FMT_S16;
  out.rate = f.rate;
  out.channels = f.channels;
  if (!sound->Open(info.nRecordAudioCodec, info.nSampleRate, info.nChannels, out) ||
      !OpenOutput(f.rate, f.channels)) {
    return false;
  }
  m_pRecordSound = std::move(sound);
  return true;
}

void SoundDecoder::Close() {
  m_pCtx.reset();
  m_pRecordSound.reset();
  m_pSwr.reset();
  m_block.clear();
}

void SoundDecoder::StartOver(const SeekMark& mark) {
  if (m_pCtx) avcodec_flush_buffers(m_pCtx.get());
  if (m_pRecordSound) m_pRecordSound->Reset();
  m_block.clear();
  m_nGeneration = mark.nGeneration;
  m_llDecodedMs = mark.llTargetMs;
}

void SoundDecoder::Run() {
  output::NameThisThread("mv-audio");
  std::vector<uint8_t> buffer(kSampleBufferSize);
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!frame) return;
  AVCodecContext* ctx = m_pCtx.get();
  CPacketQueue& queue = m_demuxer.AudioQueue();
  while (m_transport.Running()) {
    const uint32_t nNow = m_clock.Generation();
    AVPacket* raw = nullptr;
    const bool bDrain = m_demuxer.Next(queue, m_nGeneration == nNow, raw);
    if (raw == nullptr && !bDrain) {
      // Nothing more to add to the block for now: it is played as it is
      // rather than let the device run dry.
      if (!FlushSound()) break;
      m_transport.WaitFor(queue.m_hDataEvent, m_transport.AudioWake());
      continue;
    }
    ffmpeg::PacketPtr pkt(raw);
    if (SeekMark mark; ReadSeekMark(pkt.get(), mark)) {
      StartOver(mark);
      continue;
    }
    // Packets from before a seek whose mark is on its way.
    if (pkt && m_nGeneration != nNow) continue;
    const uint32_t nGeneration = m_nGeneration;
    bool go = true;
    if (m_pRecordSound) {
      // Timed by the recording's sound decoder, which knows its codec's delay.
      const auto sink = [&](uint8_t* const* planes, int samples, int64_t llTimeMs) {
        const int64_t llPts = llTimeMs == AV_NOPTS_VALUE ? kNoTime : llTimeMs - m_llStartMs;
        return GatherSound(planes[0], samples * m_wfx.nBlockAlign, llPts, nGeneration);
      };
      go = pkt ? m_pRecordSound->Decode(pkt.get(), sink) : m_pRecordSound->Flush(sink);
    } else {
      go = Decode(ctx, pkt.get(), frame.get(), m_clock, nGeneration,
                  [&](AVFrame* f) { return GatherFrame(f, nGeneration, buffer); });
    }
    if (!go) break;
    if (!bDrain) continue;
    if (!FlushSound()) break;
    // The end is the last sound heard, not the last written.
    while (m_transport.Running() && nGeneration == m_clock.Generation() && m_soundOut.QueuedCount() > 0) {
      m_transport.WaitFor(m_soundOut.DrainedEvent(), m_transport.AudioWake());
    }
    m_end.Done(EndTracker::Part::Sound, nGeneration);
    // Nothing more comes until a seek: wait for its mark rather than drain again.
    while (m_transport.Running() && nGeneration == m_clock.Generation() && queue.Count() == 0) {
      m_transport.WaitFor(queue.m_hDataEvent, m_transport.AudioWake());
    }
  }
  platform::Trace("audio thread exit!\n");
}

bool SoundDecoder::GatherFrame(const AVFrame* pFrame, uint32_t nGeneration, std::vector<uint8_t>& buffer) {
  if (nGeneration != m_clock.Generation()) return true;  // decoded from before a seek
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
  return GatherSound(pSamples, nLen,
                     ts != AV_NOPTS_VALUE ? av_rescale_q(ts, m_tb, AVRational{1, 1000}) - m_llStartMs : kNoTime,
                     nGeneration);
}

bool SoundDecoder::GatherSound(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration) {
  const int64_t llBytesPerSec = std::max<int64_t>(m_wfx.nAvgBytesPerSec, 1);
  const int nAlign = std::max<int>(m_wfx.nBlockAlign, 1);
  // The largest block the output takes, in whole samples.
  const int nMax = CSoundOut::kBufferSize - CSoundOut::kBufferSize % nAlign;
  const int64_t llWanted = std::min<int64_t>(llBytesPerSec * kSoundBlockMs / 1000, nMax);
  while (nLen > 0) {
    if (!m_block.empty()) {
      const int64_t llEnd = m_llBlockPts == kNoTime
                                ? kNoTime
                                : m_llBlockPts + static_cast<int64_t>(m_block.size()) * 1000 / llBytesPerSec;
      const bool bJoins = nGeneration == m_nBlockGeneration && static_cast<int>(m_block.size()) < nMax &&
                          (llPtsMs == kNoTime || (llEnd != kNoTime && std::llabs(llPtsMs - llEnd) <= kSoundJoinMs));
      if (!bJoins && !FlushSound()) return false;
    }
    if (m_block.empty()) {
      m_llBlockPts = llPtsMs;
      m_nBlockGeneration = nGeneration;
    }
    const int nTake = std::min(nLen, nMax - static_cast<int>(m_block.size()));
    m_block.insert(m_block.end(), pSamples, pSamples + nTake);
    pSamples += nTake;
    nLen -= nTake;
    // What is left of the input goes on from the end of this block.
    if (llPtsMs != kNoTime) llPtsMs += nTake * 1000 / llBytesPerSec;
    if (static_cast<int64_t>(m_block.size()) >= llWanted && !FlushSound()) return false;
  }
  return true;
}

bool SoundDecoder::FlushSound() {
  if (m_block.empty()) return true;
  const bool go = PlayBlock(m_block.data(), static_cast<int>(m_block.size()), m_llBlockPts, m_nBlockGeneration);
  m_block.clear();
  return go;
}

bool SoundDecoder::PlayBlock(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration) {
  if (nLen <= 0) return true;
  int64_t llTarget = kNoTime;
  if (!m_clock.SoundStart(nGeneration, llTarget)) return true;  // decoded from before a seek
  if (llPtsMs != kNoTime && llTarget != kNoTime) {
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
  if (llPtsMs != kNoTime) m_llDecodedMs = std::max<int64_t>(llPtsMs, 0);

  for (;;) {
    if (!m_transport.Running()) return false;
    if (nGeneration != m_clock.Generation()) return true;  // waited through a seek: old sound
    const bool bStepping = m_transport.Stepping();
    if (!m_transport.Runnable() && !bStepping) {
      m_transport.WaitRunnable(m_transport.AudioWake());
      continue;
    }
    // Silent while stepping and at any speed but normal.
    const bool bPlayable = !bStepping && m_clock.SpeedMode() == 0;
    // Sound follows sound without waiting: the device's pace is the clock.
    if (!bStepping && m_clock.SoundFlows()) break;
    if (llPtsMs == kNoTime) {
      if (bPlayable) break;
      m_clock.LoseSound();
      return true;
    }
    // Sound that starts (again) waits for the clock to reach it; sound that is
    // not played is let go as the clock passes it.
    const Delays d = ComputeDelays(m_clock.Read(), kNoTime, llPtsMs, m_clock.CurrentSpeed());
    if (d.llAudioMs == kNoTime) {
      m_transport.Sleep(m_transport.AudioWake());
      continue;
    }
    if (d.llAudioMs > 0) {
      m_transport.Sleep(m_transport.AudioWake(), d.llAudioMs);
      continue;
    }
    if (!bPlayable) {
      m_clock.LoseSound();
      return true;
    }
    if (d.bDropSound) return true;
    m_clock.LoseSound();  // the heard sound picks up here
    break;
  }
  WriteSound(pSamples, nLen, llPtsMs == kNoTime ? CSoundOut::kNoPts : llPtsMs, nGeneration);
  return true;
}

void SoundDecoder::WriteSound(const uint8_t* pData, int nLength, int64_t llPtsMs, uint32_t nGeneration) {
  uint32_t nEpoch = 0;
  if (!m_clock.BeginSoundWrite(nGeneration, llPtsMs, nEpoch)) return;
  if (m_soundOut.Write(pData, nLength, llPtsMs, nEpoch) > 0) m_nBytesWritten += nLength;
}

int SoundDecoder::ConvertAudio(const AVFrame* pFrame, uint8_t* pOut, int& nLen) {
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

}  // namespace engine
