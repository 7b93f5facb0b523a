#include "converter/SoundTranscoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace {
constexpr int kAacBitRate = 64000;
// The most silence put into one MP4 for gaps between records, all gaps
// together: 18 hours whatever the rate, a camera switched off from the evening
// to the next morning (a night leaves a gap of 13 hours in its file). Every
// AAC frame of it is a sample in the MP4, about 10 bytes in the file and 70
// in the muxer's index until the end, which grows a step at a time: 18 hours
// at 48 kHz are 3 million samples, 30 MB written and 230 MB held for two
// seconds of work. Gaps beyond what is left are stretched over instead
// (PushSilence).
constexpr int64_t kMaxSilenceMs = 18 * 3'600'000;
// The longest gap the sound is placed after at all: the longest step of the
// MP4's pictures, whose track counts milliseconds in 31 bits (24.8 days).
// Pictures after a longer step are not where their times say either, and
// the sound after it goes on from the sound before it.
constexpr int64_t kMaxGapMs = INT32_MAX;
// The longest packet of a stretched gap: an MP4 sample lasts less than 2^31
// ticks of its track's clock, the sample rate.
constexpr int64_t kLongestPacket = int64_t(1) << 30;
// Whole silent frames the encoder is given after the last sound before one of
// its packets is taken as the copy for a long silence: its transform window,
// its look-ahead and the frame before it then hold nothing but silence.
constexpr int kSettleFrames = 5;
}  // namespace

CSoundTranscoder::~CSoundTranscoder() { Finish(true); }

bool CSoundTranscoder::Open(int codecId, int headerRate, int headerChannels, RecordSoundFormat decoded) {
  if (decoded.rate <= 0 || decoded.channels <= 0) return false;
  m_pEncoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (m_pEncoder == nullptr) return false;
  m_pEnc.reset(avcodec_alloc_context3(m_pEncoder));
  AVCodecContext* enc = m_pEnc.get();
  if (enc == nullptr) return false;

  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (const AVSampleFormat* f = m_pEncoder->sample_fmts) {
    enc->sample_fmt = f[0];
    for (; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == AV_SAMPLE_FMT_FLTP) enc->sample_fmt = *f;
    }
  }
  // The recording's own rate when the encoder takes it, else the nearest one above.
  m_nOutRate = decoded.rate;
  if (const int* r = m_pEncoder->supported_samplerates) {
    int best = 0;
    int highest = 0;
    for (; *r != 0; ++r) {
      highest = std::max(highest, *r);
      if (*r >= decoded.rate && (best == 0 || *r < best)) best = *r;
    }
    m_nOutRate = best != 0 ? best : highest;
  }
  const int channels = decoded.channels == 1 ? 1 : 2;
  enc->sample_rate = m_nOutRate;
  av_channel_layout_default(&enc->ch_layout, channels);
  // FFmpeg's AAC encoder carries at most 6144 bits per channel and frame.
  enc->bit_rate = std::min<int64_t>(kAacBitRate, int64_t(6144) * m_nOutRate / 1024 * channels);
  enc->time_base = AVRational{1, m_nOutRate};
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the decoder configuration in its header
  // FFmpeg's own encoder: its "fast" coder costs about a third less than the
  // default search and is transparent for camera sound at these rates.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "aac_coder", "fast", 0);
  const int opened = avcodec_open2(enc, m_pEncoder, &options);
  av_dict_free(&options);
  if (opened < 0) return false;
  m_nFrameSize = enc->frame_size > 0 ? enc->frame_size : 1024;

  const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
  const int planes = planar ? channels : 1;
  m_pFifo.clear();
  for (int i = 0; i < planes; ++i) m_pFifo.push_back(std::make_unique<CAudioFifo>());
  m_nSampleBytes = av_get_bytes_per_sample(enc->sample_fmt) * (planar ? 1 : channels);

  m_pEncFrame.reset(av_frame_alloc());
  m_pEncPacket.reset(av_packet_alloc());
  m_pLastEncoded.reset(av_packet_alloc());
  if (!m_pEncFrame || !m_pEncPacket || !m_pLastEncoded) return false;
  m_pEncFrame->format = enc->sample_fmt;
  m_pEncFrame->sample_rate = enc->sample_rate;
  m_pEncFrame->nb_samples = m_nFrameSize;
  if (av_channel_layout_copy(&m_pEncFrame->ch_layout, &enc->ch_layout) < 0) return false;
  if (av_frame_get_buffer(m_pEncFrame.get(), 0) < 0) return false;
  return m_sound.Open(codecId, headerRate, headerChannels, {enc->sample_fmt, m_nOutRate, channels});
}

void CSoundTranscoder::SetEnd(int64_t endMs) {
  m_llEndSample = endMs >= INT64_MAX / 192'000 ? INT64_MAX : av_rescale(endMs, m_nOutRate, 1000);
}

bool CSoundTranscoder::Start() {
  return m_thread.Start([this] { return Thread(); });
}

void CSoundTranscoder::Queue(ffmpeg::PacketPtr pkt) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_space.wait(lock, [&] { return m_in.size() < kQueueMax; });
  m_in.push_back(std::move(pkt));
  m_ready.notify_one();
}

bool CSoundTranscoder::TakeEncoded(const std::function<bool(AVPacket*)>& write) {
  std::deque<Encoded> taken;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    taken.swap(m_out);
  }
  ffmpeg::PacketPtr copy(av_packet_alloc());
  for (Encoded& e : taken) {
    if (e.copies == 1) {
      if (!write(e.pkt.get())) return false;
      continue;
    }
    if (!copy) return false;
    for (int64_t i = 0; i < e.copies; ++i) {
      if (av_packet_ref(copy.get(), e.pkt.get()) < 0) return false;
      copy->pts = copy->dts = e.pkt->pts + i * e.pkt->duration;
      const bool written = write(copy.get());
      av_packet_unref(copy.get());
      if (!written) return false;
    }
  }
  return true;
}

void CSoundTranscoder::Finish(bool abandon) {
  if (!m_thread.IsStarted()) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bEnd = true;
    if (abandon) m_in.clear();
    m_bAbandon = abandon;
  }
  m_ready.notify_one();
  m_thread.Join(platform::kInfinite);
}

unsigned CSoundTranscoder::Thread() {
  for (;;) {
    ffmpeg::PacketPtr pkt;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_ready.wait(lock, [&] { return !m_in.empty() || m_bEnd; });
      if (m_in.empty()) break;
      pkt = std::move(m_in.front());
      m_in.pop_front();
    }
    m_space.notify_one();
    if (!Place(*pkt)) continue;
    // Placed by the records' times (Place): the samples follow one another.
    m_sound.Decode(pkt.get(),
                   [this](uint8_t* const* planes, int count, int64_t) { return PushSamples(planes, count); });
  }
  bool abandon = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    abandon = m_bAbandon;
  }
  if (!abandon) FinishSound();
  return 0;
}

// Fills what lies between the sound so far and this record's time.
bool CSoundTranscoder::Place(const AVPacket& pkt) {
  if (pkt.pts == AV_NOPTS_VALUE) return true;
  const int64_t at = av_rescale(pkt.pts, m_nOutRate, 1000);
  // A damaged timestamp beyond what 64 bits of samples hold comes back as
  // INT64_MIN, which no sum below survives: such a record has no usable time.
  if (at == INT64_MIN) return true;
  const int64_t maxGap = av_rescale(kMaxGapMs, m_nOutRate, 1000);
  if (!m_bPlaced) {
    m_bPlaced = true;
    m_llSilenceLeft = av_rescale(kMaxSilenceMs, m_nOutRate, 1000);
    if (at < 0) {
      m_llSkipSamples = -at;
      return true;
    }
    return at > maxGap || PushSilence(at);
  }
  // Compared, not subtracted, so a time far before the sound so far cannot
  // overflow. A gap longer than any the pictures take is left out: the sound
  // goes on from the sound before it.
  if (at <= m_llSoundPos + m_nFrameSize || at - m_llSoundPos > maxGap) return true;
  return PushSilence(at - m_llSoundPos);
}

// Silence is what a gap costs the conversion, and a gap can be hours long:
// encoded frame by frame, that took longer than the rest of the recording.
// So only the first frames of a long silence go through the encoder, until
// one of its packets holds nothing but silence; the rest of the gap is that
// packet again and again, which decodes to the same silence.
//
// A gap beyond the silence the MP4 still takes is stretched over: a few
// copies of that packet, each lasting up to hours, so the sound after the
// gap still stands at its time on the MP4's time line. Players that place
// sound by its times keep it with its pictures; one that plays the packets
// one after the other hears it early by the gap.
bool CSoundTranscoder::PushSilence(int64_t samples) {
  const bool fill = samples <= m_llSilenceLeft;
  if (fill) m_llSilenceLeft -= samples;
  samples = std::min(samples, m_llEndSample - m_llSoundPos + m_llSkipSamples);
  // Sound from before the first picture is dropped, silence as much as sound.
  const int64_t skipped = std::min(samples, m_llSkipSamples);
  m_llSkipSamples -= skipped;
  samples -= skipped;

  const int64_t frame = m_nFrameSize;
  const int64_t held = m_pFifo[0]->Filled() / m_nSampleBytes;
  // Up to the next frame boundary, then the frames that settle the encoder.
  const int64_t lead = (frame - held % frame) % frame + kSettleFrames * frame;
  if (samples >= lead + 2 * frame) {
    if (!PushZeros(lead - kSettleFrames * frame)) return false;
    const int64_t silentFrom = m_llSamplesOut;  // the first frame the encoder had that is silent throughout
    if (!PushZeros(kSettleFrames * frame)) return false;
    samples -= lead;
    // The latest packet must come from after the last sound: an encoder that
    // lags further behind, or refused a frame, gets the gap the slow way, or
    // leaves out one too long to fill.
    const int64_t last = m_pLastEncoded->pts;
    if (last == AV_NOPTS_VALUE || last - m_llShift < silentFrom + 2 * frame) return !fill || PushZeros(samples);
    const int64_t copies = samples / frame;
    if (!CopySilentPackets(copies * frame, fill ? frame : kLongestPacket)) return false;
    samples -= copies * frame;
  }
  return PushZeros(samples);
}

bool CSoundTranscoder::PushZeros(int64_t samples) {
  constexpr int kChunk = 4096;
  if (m_silence.empty()) m_silence.assign(static_cast<size_t>(kChunk) * static_cast<size_t>(m_nSampleBytes), 0);
  std::vector<uint8_t*> planes(m_pFifo.size(), m_silence.data());
  while (samples > 0) {
    const int n = static_cast<int>(std::min<int64_t>(samples, kChunk));
    if (!PushSamples(planes.data(), n)) return false;
    samples -= n;
  }
  return true;
}

// Puts copies of the latest packet right after it on the MP4's time line,
// covering samples (whole frames) with packets of at most longest each;
// everything the encoder hands out from then on comes that much later. The
// encoder's own clock does not jump: it still holds silent frames, whose
// packets follow the copies.
bool CSoundTranscoder::CopySilentPackets(int64_t samples, int64_t longest) {
  if (samples <= 0) return true;
  const int64_t frame = m_nFrameSize;
  // As many packets as it takes, of equal whole frames, and what is left
  // (less than a frame per packet) in one more.
  const int64_t count = (samples + longest - 1) / longest;
  const int64_t step = samples / count / frame * frame;
  const int64_t rest = samples - count * step;
  const auto copy = [&](int64_t pts, int64_t duration) {
    ffmpeg::PacketPtr p(av_packet_alloc());
    // A buffer of its own, as it goes to the writer's thread.
    if (!p || av_packet_ref(p.get(), m_pLastEncoded.get()) < 0 || av_packet_make_writable(p.get()) < 0)
      return ffmpeg::PacketPtr();
    av_packet_free_side_data(p.get());
    p->pts = p->dts = pts;
    p->duration = duration;
    return p;
  };
  const int64_t from = m_pLastEncoded->pts + frame;
  ffmpeg::PacketPtr run = copy(from, step);
  ffmpeg::PacketPtr last;
  if (rest > 0) last = copy(from + count * step, rest);
  if (!run || (rest > 0 && !last)) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_out.push_back({std::move(run), count});
    if (last) m_out.push_back({std::move(last), 1});
  }
  m_llShift += samples;
  m_llSoundPos += samples;
  return true;
}

// Appends samples to the FIFO in pieces it can take, encoding every whole
// frame as soon as it is there: no sample is ever refused.
bool CSoundTranscoder::PushSamples(uint8_t* const* planes, int count) {
  int done = 0;
  if (m_llSkipSamples > 0) {
    done = static_cast<int>(std::min<int64_t>(m_llSkipSamples, count));
    m_llSkipSamples -= done;
  }
  // Nothing beyond the end.
  count = static_cast<int>(std::min<int64_t>(count, done + std::max<int64_t>(m_llEndSample - m_llSoundPos, 0)));
  m_llSoundPos += count - done;
  while (done < count) {
    const int room = (m_pFifo[0]->Free() - 1) / m_nSampleBytes;
    const int n = std::min(count - done, room);
    if (n <= 0) return false;  // cannot happen: EncodeFrames leaves less than one frame behind
    for (size_t p = 0; p < m_pFifo.size(); ++p) {
      m_pFifo[p]->Write(planes[p] + static_cast<size_t>(done) * static_cast<size_t>(m_nSampleBytes),
                        n * m_nSampleBytes);
    }
    done += n;
    if (!EncodeFrames(false)) return false;
  }
  return true;
}

// Encodes every whole frame the FIFO holds; with final, also what is left.
bool CSoundTranscoder::EncodeFrames(bool final) {
  const int frameBytes = m_nFrameSize * m_nSampleBytes;
  AVFrame* frame = m_pEncFrame.get();
  for (;;) {
    const int held = m_pFifo[0]->Filled();
    if (held == 0 || (held < frameBytes && !final)) return true;
    const int bytes = std::min(held, frameBytes);
    frame->nb_samples = m_nFrameSize;
    if (av_frame_make_writable(frame) < 0) return true;
    for (size_t p = 0; p < m_pFifo.size(); ++p) {
      m_pFifo[p]->Read(frame->data[p], bytes);
      if (bytes < frameBytes) std::memset(frame->data[p] + bytes, 0, static_cast<size_t>(frameBytes - bytes));
    }
    // The last frame may be short when the encoder allows it; otherwise it is padded with silence.
    if (bytes < frameBytes && (m_pEncoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
      frame->nb_samples = bytes / m_nSampleBytes;
    frame->pts = m_llSamplesOut;
    m_llSamplesOut += frame->nb_samples;
    if (!SendToEncoder(frame)) return false;
  }
}

bool CSoundTranscoder::SendToEncoder(AVFrame* frame) {
  AVCodecContext* enc = m_pEnc.get();
  if (avcodec_send_frame(enc, frame) < 0) return true;
  for (;;) {
    if (avcodec_receive_packet(enc, m_pEncPacket.get()) < 0) return true;
    AVPacket* got = m_pEncPacket.get();
    if (got->pts != AV_NOPTS_VALUE) got->pts += m_llShift;
    if (got->dts != AV_NOPTS_VALUE) got->dts += m_llShift;
    // Kept in a buffer of this thread's own: the packet itself goes to the
    // writer's thread, and a buffer shared across the two would be freed by
    // whichever lets go last, ordered only by FFmpeg's reference count.
    av_packet_unref(m_pLastEncoded.get());
    if (av_packet_ref(m_pLastEncoded.get(), got) < 0 || av_packet_make_writable(m_pLastEncoded.get()) < 0)
      av_packet_unref(m_pLastEncoded.get());
    ffmpeg::PacketPtr out(av_packet_alloc());
    if (!out) continue;
    av_packet_move_ref(out.get(), got);
    std::lock_guard<std::mutex> lock(m_lock);
    m_out.push_back({std::move(out), 1});
  }
}

// The end of the sound: what the decoder and resampler hold, the last
// partial frame, and what the encoder still holds.
bool CSoundTranscoder::FinishSound() {
  if (!m_sound.Flush([this](uint8_t* const* planes, int count, int64_t) { return PushSamples(planes, count); }) ||
      !EncodeFrames(true))
    return false;
  return SendToEncoder(nullptr);
}
