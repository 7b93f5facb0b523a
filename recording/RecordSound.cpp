/*
 * Turns audio records into samples in the caller's format. Decode sends a record to the FFmpeg
 * decoder, TakeFrames collects and times the frames, Convert runs each through the resampler, and
 * Deliver passes the result to the sink. Open has to succeed first; for AAC it leaves the decoder
 * to be created by the first record that holds data. A sink's refusal travels back up as false,
 * while sound that cannot be decoded or converted is dropped and answered with true. m_llNextMs
 * ties the calls together: it times sound that arrives without a time of its own.
 */
#include "recording/RecordSound.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int kG711Rate = 8000;
// Bare AAC with no rate in the header: cameras that send AAC mostly use 16 kHz.
constexpr int kAacGuessRate = 16000;

// A rate's position is its 4-bit frequency index in the AAC configuration, so the order is fixed:
// 16000 stands at index 8.
constexpr int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Tests the rest of the sync word and the two layer bits, which are 0 in ADTS. The MPEG version
// and checksum bits are masked out, so FF F1 and FF F9 both pass.
bool IsAdts(const AVPacket& pkt) { return pkt.size >= 7 && pkt.data[0] == 0xFF && (pkt.data[1] & 0xF6) == 0xF0; }

// AudioSpecificConfig of AAC-LC, for AAC records that come without ADTS headers.
std::vector<uint8_t> AacConfig(int rate, int channels) {
  // Fields are appended from the high end. 16000 Hz stereo gives 00010 1000 0010 000, the bytes 14
  // 10 in hex; a rate outside the table takes 40 bits, which still fits.
  uint64_t bits = 0;
  int n = 0;
  auto put = [&](uint64_t v, int width) {
    bits = bits << width | v;
    n += width;
  };
  put(2, 5);  // AAC LC
  const auto* it = std::find(std::begin(kAacRates), std::end(kAacRates), rate);
  if (it != std::end(kAacRates)) {
    put(static_cast<uint64_t>(it - std::begin(kAacRates)), 4);
  } else {
    // Index 15 announces that the rate itself follows in 24 bits.
    put(0xF, 4);
    put(static_cast<uint64_t>(rate) & 0xFFFFFF, 24);
  }
  put(static_cast<uint64_t>(channels) & 0xF, 4);
  // Three cleared flags: frames of 1024 samples, no core coder, no extension.
  put(0, 3);
  while (n % 8) put(0, 1);
  std::vector<uint8_t> out(static_cast<size_t>(n / 8));
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(bits >> (n - 8 * int(i + 1)));
  return out;
}

// The limits are the ends of the rate table, but rates between its entries pass too and are
// written out in full by AacConfig.
bool PlausibleAacRate(int rate) { return rate >= 7350 && rate <= 96000; }

}  // namespace

CRecordSound::CRecordSound() = default;

// The layout is a plain FFmpeg struct that may own a channel map, so it has to be released by
// hand.
CRecordSound::~CRecordSound() { av_channel_layout_uninit(&m_swrLayout); }

bool CRecordSound::Supported(int codecId) {
  return codecId == AV_CODEC_ID_PCM_MULAW || codecId == AV_CODEC_ID_PCM_ALAW || codecId == AV_CODEC_ID_AAC;
}

bool CRecordSound::Open(int codecId, int headerRate, int headerChannels, const Output& output) {
  if (!Supported(codecId) || avcodec_find_decoder(static_cast<AVCodecID>(codecId)) == nullptr) return false;
  m_nCodecID = codecId;
  m_nHeaderRate = headerRate;
  m_nHeaderChannels = headerChannels;
  m_out = output;
  // Remembered apart from m_out, because Convert replaces the zeros there with the first frame's
  // values.
  m_bFollowRate = output.rate <= 0;
  m_bFollowChannels = output.channels <= 0;
  m_pFrame.reset(av_frame_alloc());
  if (!m_pFrame) return false;
  m_bDelayFrameNext = codecId == AV_CODEC_ID_AAC;
  m_nDelaySamples = 0;
  m_nDelayRate = 0;
  m_llNextMs = AV_NOPTS_VALUE;
  // G.711 needs nothing from its records to start; AAC waits for its first
  // record to tell whether it carries ADTS headers.
  return codecId == AV_CODEC_ID_AAC || OpenDecoder(nullptr);
}

RecordSoundFormat CRecordSound::Expected() const {
  // Only a header count of exactly 1 means mono for AAC; 0 or a larger number is taken as stereo.
  if (m_nCodecID != AV_CODEC_ID_AAC) return {kG711Rate, 1};
  return {PlausibleAacRate(m_nHeaderRate) ? m_nHeaderRate : kAacGuessRate, m_nHeaderChannels == 1 ? 1 : 2};
}

bool CRecordSound::OpenDecoder(const AVPacket* first) {
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(m_nCodecID));
  if (codec == nullptr) return false;
  m_pDec.reset(avcodec_alloc_context3(codec));
  AVCodecContext* dec = m_pDec.get();
  if (dec == nullptr) return false;
  dec->pkt_timebase = AVRational{1, 1000};
  if (m_nCodecID == AV_CODEC_ID_AAC) {
    // ADTS records describe themselves; bare ones get the header's description.
    if (first != nullptr && !IsAdts(*first)) {
      const RecordSoundFormat f = Expected();
      const std::vector<uint8_t> asc = AacConfig(f.rate, f.channels);
      // The codec context frees this block itself, so it must come from FFmpeg's allocator. The
      // zeroed padding is there because parsers may read past the end of the data.
      dec->extradata = static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (dec->extradata == nullptr) return false;
      std::memcpy(dec->extradata, asc.data(), asc.size());
      dec->extradata_size = static_cast<int>(asc.size());
      dec->sample_rate = f.rate;
      av_channel_layout_default(&dec->ch_layout, f.channels);
    }
  } else {
    dec->sample_rate = kG711Rate;
    av_channel_layout_default(&dec->ch_layout, 1);
  }
  if (avcodec_open2(dec, codec, nullptr) < 0) {
    // Without a decoder, Decode tries to open one again with the next AAC record.
    m_pDec.reset();
    return false;
  }
  return true;
}

bool CRecordSound::Decode(const AVPacket* pkt, const Sink& sink) {
  // An empty packet must not reach the decoder, which would take it for the end of the stream and
  // refuse later records.
  if (pkt == nullptr || pkt->size <= 0 || !m_pFrame) return true;
  if (!m_pDec && !OpenDecoder(pkt)) return true;
  if (avcodec_send_packet(m_pDec.get(), pkt) < 0) return true;
  return TakeFrames(pkt->pts, sink);
}

bool CRecordSound::TakeFrames(int64_t llRecordMs, const Sink& sink) {
  int64_t llSamples = 0;  // of the record's sound before this frame, at its rate
  for (;;) {
    if (avcodec_receive_frame(m_pDec.get(), m_pFrame.get()) < 0) return true;
    const AVFrame* frame = m_pFrame.get();
    if (m_bDelayFrameNext) {
      m_bDelayFrameNext = false;
      // The length of the dropped frame is the delay taken off later times. It is not added to
      // llSamples, because it is no part of the record's sound.
      m_nDelaySamples = frame->nb_samples;
      m_nDelayRate = frame->sample_rate;
      if (frame->sample_rate > 0 && frame->ch_layout.nb_channels > 0)
        m_decoded = {frame->sample_rate, frame->ch_layout.nb_channels};
      av_frame_unref(m_pFrame.get());
      continue;
    }
    int64_t llTimeMs = AV_NOPTS_VALUE;
    if (llRecordMs != AV_NOPTS_VALUE && frame->sample_rate > 0) {
      // With a dropped frame of 1024 samples at 16 kHz the delay is 64 ms, so a record at 128 ms
      // gives a first frame timed 128 + 0 - 64 = 64.
      const int64_t delayMs = m_nDelayRate > 0 ? int64_t{m_nDelaySamples} * 1000 / m_nDelayRate : 0;
      llTimeMs = llRecordMs + llSamples * 1000 / frame->sample_rate - delayMs;
    }
    llSamples += frame->nb_samples;
    const bool ok = Convert(frame, llTimeMs, sink);
    av_frame_unref(m_pFrame.get());
    if (!ok) return false;
  }
}

bool CRecordSound::Flush(const Sink& sink) {
  // A null packet asks the decoder for its last frames. They carry no record time and continue
  // from m_llNextMs; the resampler is emptied last because they pass through it too.
  if (m_pDec && avcodec_send_packet(m_pDec.get(), nullptr) >= 0) {
    if (!TakeFrames(AV_NOPTS_VALUE, sink)) return false;
    // The decoder stays usable for a recording that goes on after a flush,
    // and starts again with a frame of delay.
    avcodec_flush_buffers(m_pDec.get());
    m_bDelayFrameNext = m_nCodecID == AV_CODEC_ID_AAC;
  }
  return DrainResampler(sink);
}

void CRecordSound::Reset() {
  if (m_pDec) avcodec_flush_buffers(m_pDec.get());
  m_bDelayFrameNext = m_nCodecID == AV_CODEC_ID_AAC;
  // A fresh resampler: nothing of the old position's sound may come out.
  m_pSwr.reset();
  m_nSwrRate = 0;
  m_nSwrFormat = -1;
  m_llNextMs = AV_NOPTS_VALUE;
}

bool CRecordSound::Convert(const AVFrame* frame, int64_t llTimeMs, const Sink& sink) {
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return true;
  AVChannelLayout inLayout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
    return true;
  m_decoded = {frame->sample_rate, inLayout.nb_channels};
  // Filled in once: if the sound later changes from 16000 to 48000 Hz, it is still delivered at
  // 16000.
  if (m_bFollowRate && m_out.rate <= 0) m_out.rate = frame->sample_rate;
  if (m_bFollowChannels && m_out.channels <= 0) m_out.channels = inLayout.nb_channels;

  const bool changed = !m_pSwr || frame->sample_rate != m_nSwrRate || frame->format != m_nSwrFormat ||
                       av_channel_layout_compare(&inLayout, &m_swrLayout) != 0;
  if (changed) {
    // Whatever the old set-up still holds belongs before the new samples.
    if (m_pSwr && !DrainResampler(sink)) {
      av_channel_layout_uninit(&inLayout);
      return false;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, m_out.channels);
    SwrContext* swr = nullptr;
    const int ret = swr_alloc_set_opts2(&swr, &outLayout, m_out.format, m_out.rate, &inLayout,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    m_pSwr.reset(swr);
    if (ret < 0 || swr_init(swr) < 0) {
      m_pSwr.reset();
      m_nSwrRate = 0;
      av_channel_layout_uninit(&inLayout);
      return true;  // this sound cannot be converted; it is dropped
    }
    m_nSwrRate = frame->sample_rate;
    m_nSwrFormat = frame->format;
    av_channel_layout_uninit(&m_swrLayout);
    // Plain assignment hands over a channel map the layout may own; blanking inLayout keeps the
    // release below from freeing it.
    m_swrLayout = inLayout;
    inLayout = AVChannelLayout{};
  }
  av_channel_layout_uninit(&inLayout);

  const int capacity = swr_get_out_samples(m_pSwr.get(), frame->nb_samples);
  if (capacity <= 0) return true;
  uint8_t* const* out = Buffers(capacity);
  // What the resampler still held comes out first, before the frame's time.
  if (llTimeMs != AV_NOPTS_VALUE) {
    // Read before swr_convert changes it: with 10 ms held, the first sample out is 10 ms older
    // than the frame.
    llTimeMs -= swr_get_delay(m_pSwr.get(), 1000);
  } else {
    llTimeMs = m_llNextMs;
  }
  const int got = swr_convert(m_pSwr.get(), const_cast<uint8_t**>(out), capacity,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // No output is not a refusal: the resampler may just be holding the samples back.
  return got <= 0 || Deliver(got, llTimeMs, sink);
}

bool CRecordSound::DrainResampler(const Sink& sink) {
  if (!m_pSwr) return true;
  for (;;) {
    // Null input makes the resampler give up its tail. The floor of 1024 leaves room even when the
    // estimate is 0 or an error.
    const int capacity = std::max(swr_get_out_samples(m_pSwr.get(), 0), 1024);
    uint8_t* const* out = Buffers(capacity);
    const int got = swr_convert(m_pSwr.get(), const_cast<uint8_t**>(out), capacity, nullptr, 0);
    if (got <= 0) return true;
    if (!Deliver(got, m_llNextMs, sink)) return false;
  }
}

bool CRecordSound::Deliver(int samples, int64_t llTimeMs, const Sink& sink) {
  // Whole milliseconds: 1024 samples at 48000 Hz advance the time by 21. The rounding adds up only
  // over untimed sound, as a timed frame sets the clock anew.
  m_llNextMs = llTimeMs == AV_NOPTS_VALUE || m_out.rate <= 0 ? AV_NOPTS_VALUE
                                                              : llTimeMs + int64_t{samples} * 1000 / m_out.rate;
  return !sink || sink(m_planes.data(), samples, llTimeMs);
}

// For 1024 stereo samples, interleaved S16 needs one plane of 4096 bytes and planar float two of
// 4096 each. The storage is reused by the next call, so a sink must copy what it wants to keep.
uint8_t* const* CRecordSound::Buffers(int samples) {
  const bool planar = av_sample_fmt_is_planar(m_out.format);
  const size_t planes = planar ? static_cast<size_t>(m_out.channels) : 1;
  const size_t bytes = static_cast<size_t>(samples) * static_cast<size_t>(av_get_bytes_per_sample(m_out.format)) *
                       (planar ? 1 : static_cast<size_t>(m_out.channels));
  m_buf.resize(planes);
  m_planes.resize(planes);
  for (size_t p = 0; p < planes; ++p) {
    if (m_buf[p].size() < bytes) m_buf[p].resize(bytes);
    m_planes[p] = m_buf[p].data();
  }
  return m_planes.data();
}
