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
  m_sampleFmt = enc->sample_fmt;
  m_nChannels = channels;
  if (!Configure(enc)) return false;
  m_nFrameSize = enc->frame_size > 0 ? enc->frame_size : 1024;

  const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
  const int planes = planar ? channels : 1;
  m_pFifo.clear();
  for (int i = 0; i < planes; ++i) m_pFifo.push_back(std::make_unique<CAudioFifo>());
  m_nSampleBytes = av_get_bytes_per_sample(enc->sample_fmt) * (planar ? 1 : channels);

  m_pLastEncoded.reset(av_packet_alloc());
  if (!m_pLastEncoded) return false;
  return m_sound.Open(codecId, headerRate, headerChannels, {enc->sample_fmt, m_nOutRate, channels});
}

// Sets up and opens an encoder as every encoder of this sound is: the one
// that describes the MP4's stream and the one of each chunk.
bool CSoundTranscoder::Configure(AVCodecContext* enc) const {
  enc->sample_fmt = m_sampleFmt;
  enc->sample_rate = m_nOutRate;
  av_channel_layout_default(&enc->ch_layout, m_nChannels);
  // FFmpeg's AAC encoder carries at most 6144 bits per channel and frame.
  enc->bit_rate = std::min<int64_t>(kAacBitRate, int64_t(6144) * m_nOutRate / 1024 * m_nChannels);
  enc->time_base = AVRational{1, m_nOutRate};
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the decoder configuration in its header
  // FFmpeg's own encoder: its "fast" coder costs about a third less than the
  // default search and is transparent for camera sound at these rates.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "aac_coder", "fast", 0);
  const int opened = avcodec_open2(enc, m_pEncoder, &options);
  av_dict_free(&options);
  return opened >= 0;
}

void CSoundTranscoder::SetEnd(int64_t endMs) {
  m_llEndSample = endMs >= INT64_MAX / 192'000 ? INT64_MAX : av_rescale(endMs, m_nOutRate, 1000);
}

void CSoundTranscoder::SetEncoders(int count) { m_nWorkers = std::clamp(count, 1, kMaxEncoders); }

bool CSoundTranscoder::Start() {
  for (int i = 0; i < m_nWorkers; ++i) {
    if (!m_workers[i].Start([this] { return Worker(); })) {
      StopWorkers();
      return false;
    }
  }
  if (m_thread.Start([this] { return Thread(); })) return true;
  StopWorkers();
  return false;
}

void CSoundTranscoder::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStopWorkers = true;
    m_jobs.clear();
  }
  m_jobReady.notify_all();
  for (platform::Thread& w : m_workers) {
    if (w.IsStarted()) w.Join(platform::kInfinite);
  }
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
  m_chunkDone.notify_all();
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
  {
    // Every chunk handed out is in m_out before the end is.
    std::unique_lock<std::mutex> lock(m_lock);
    m_chunkDone.wait(lock, [&] { return m_llMerged == m_llSubmitted || m_bAbandon; });
  }
  StopWorkers();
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
    const int64_t silentFrom = m_llSamplesOut;  // the first frame the encoder has that is silent throughout
    samples -= lead;
    const int64_t copies = samples / frame;
    // The packet of the third silent frame: its transform window and its
    // look-ahead hold nothing but the settling silence. Marked before that
    // frame is there, so the chunk that encodes it cannot be merged unmarked.
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_markers.push_back({silentFrom + 2 * frame, copies * frame, fill ? frame : kLongestPacket});
    }
    if (!PushZeros(kSettleFrames * frame)) return false;
    m_llSoundPos += copies * frame;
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
// every packet merged from then on comes that much later. The encoders' own
// clock does not jump: they still hold silent frames, whose packets follow
// the copies. Under m_lock.
void CSoundTranscoder::CopyLatest(const Marker& marker) {
  m_llShift += marker.samples;
  if (marker.samples <= 0 || m_pLastEncoded->pts == AV_NOPTS_VALUE) return;
  const int64_t frame = m_nFrameSize;
  // As many packets as it takes, of equal whole frames, and what is left
  // (less than a frame per packet) in one more.
  const int64_t count = (marker.samples + marker.longest - 1) / marker.longest;
  const int64_t step = marker.samples / count / frame * frame;
  const int64_t rest = marker.samples - count * step;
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
  if (ffmpeg::PacketPtr run = copy(from, step)) m_out.push_back({std::move(run), count});
  if (rest > 0) {
    if (ffmpeg::PacketPtr last = copy(from + count * step, rest)) m_out.push_back({std::move(last), 1});
  }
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

// Takes every whole frame the FIFO holds for the encoders; with final, also
// what is left.
bool CSoundTranscoder::EncodeFrames(bool final) {
  const int frameBytes = m_nFrameSize * m_nSampleBytes;
  for (;;) {
    const int held = m_pFifo[0]->Filled();
    if (held == 0 || (held < frameBytes && !final)) break;
    const int bytes = std::min(held, frameBytes);
    Frame f;
    f.data.assign(m_pFifo.size() * static_cast<size_t>(frameBytes), 0);  // a short last frame is padded with silence
    for (size_t p = 0; p < m_pFifo.size(); ++p) m_pFifo[p]->Read(f.data.data() + p * static_cast<size_t>(frameBytes), bytes);
    f.count = bytes / m_nSampleBytes;
    // The last frame may be short when the encoder allows it.
    m_llSamplesOut += bytes < frameBytes && (m_pEncoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ? f.count : m_nFrameSize;
    m_store.push_back(std::move(f));
    ++m_llFrames;
  }
  return Dispatch(final);
}

// With one worker the sound is one stream through one encoder, handed over
// a few frames at a time, as a conversion among others at once (-j) is
// cheapest. With more, it is encoded in chunks of kChunkFrames, each by an
// encoder of its own on one of the workers, so a conversion's sound uses
// every core it has. A chunk's encoder starts kWarmUpFrames before the chunk
// and runs two frames past its end (an AAC packet's transform spans two
// frames, and the encoder looks one further ahead); only the packets of the
// chunk's own frames are kept. The warm-up gives the encoder's choices
// (window, bit budget) the history a single encoder would have had, so the
// chunks join without a click or a gap, and only the first chunk has the
// encoder's delay in front; it costs about a tenth more work. What is left
// at the end is two chunks, so the last of the sound is not one worker's
// alone. The chunks are the same however many workers there are, so the MP4
// depends only on whether its sound had one thread or more.
bool CSoundTranscoder::Dispatch(bool final) {
  const bool stream = Streamed();
  const int64_t chunk = stream ? kStreamFrames : kChunkFrames;
  const int64_t lookAhead = stream ? 0 : 2;
  while (m_llFrames >= m_llChunkFrom + chunk + lookAhead) {
    if (!Submit(m_llChunkFrom, m_llChunkFrom + chunk, false)) return false;
    m_llChunkFrom += chunk;
    while (m_llStoreFirst < m_llChunkFrom - kWarmUpFrames) {
      m_store.pop_front();
      ++m_llStoreFirst;
    }
  }
  // A stream's encoder holds its last packets until it is flushed, so its
  // last job comes even with no frames left.
  if (final && (m_llFrames > m_llChunkFrom || stream)) {
    const int64_t half = (m_llFrames - m_llChunkFrom) / 2;
    if (!stream && half >= kWarmUpFrames) {
      if (!Submit(m_llChunkFrom, m_llChunkFrom + half, false)) return false;
      m_llChunkFrom += half;
    }
    if (!Submit(m_llChunkFrom, m_llFrames, true)) return false;
    m_llChunkFrom = m_llFrames;
  }
  return true;
}

bool CSoundTranscoder::Submit(int64_t from, int64_t to, bool last) {
  Job job;
  const bool stream = Streamed();
  job.firstFrame = stream ? from : std::max(from - kWarmUpFrames, m_llStoreFirst);
  const int64_t end = last ? m_llFrames : stream ? to : to + 2;
  for (int64_t i = job.firstFrame; i < end; ++i) job.frames.push_back(m_store[static_cast<size_t>(i - m_llStoreFirst)]);
  job.keepFrom = from == 0 || stream ? INT64_MIN : from * m_nFrameSize;
  job.keepTo = last || stream ? INT64_MAX : to * m_nFrameSize;
  job.flush = last;
  std::unique_lock<std::mutex> lock(m_lock);
  // A few chunks at a time: the sound waits rather than piling up.
  const int64_t ahead = stream ? kChunksAhead * kChunkFrames / kStreamFrames : kChunksAhead;
  m_chunkDone.wait(lock, [&] { return m_llSubmitted - m_llMerged < ahead || m_bAbandon; });
  if (m_bAbandon) return false;
  job.index = m_llSubmitted++;
  m_jobs.push_back(std::move(job));
  m_jobReady.notify_one();
  return true;
}

unsigned CSoundTranscoder::Worker() {
  ffmpeg::CodecContextPtr streamEnc;  // the one worker's encoder, from the first frame to the last
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_jobReady.wait(lock, [&] { return !m_jobs.empty() || m_bStopWorkers; });
      if (m_jobs.empty()) break;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    std::vector<ffmpeg::PacketPtr> packets = EncodeChunk(job, streamEnc);
    {
      // Chunks are merged in their order, by whichever worker finishes the
      // one next in line.
      std::lock_guard<std::mutex> lock(m_lock);
      m_done[job.index] = std::move(packets);
      for (auto it = m_done.find(m_llMerged); it != m_done.end(); it = m_done.find(m_llMerged)) {
        for (ffmpeg::PacketPtr& pkt : it->second) Emit(std::move(pkt));
        m_done.erase(it);
        ++m_llMerged;
      }
    }
    m_chunkDone.notify_all();
  }
  return 0;
}

// A chunk's encoder is its own; a stream's is the worker's, kept from one
// job to the next.
std::vector<ffmpeg::PacketPtr> CSoundTranscoder::EncodeChunk(const Job& job, ffmpeg::CodecContextPtr& streamEnc) const {
  std::vector<ffmpeg::PacketPtr> out;
  ffmpeg::CodecContextPtr own;
  ffmpeg::CodecContextPtr& held = Streamed() ? streamEnc : own;
  if (!held) {
    held.reset(avcodec_alloc_context3(m_pEncoder));
    if (!held || !Configure(held.get())) {
      held.reset();
      return out;
    }
  }
  AVCodecContext* const enc = held.get();
  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  if (!frame || !pkt) return out;
  frame->format = m_sampleFmt;
  frame->sample_rate = m_nOutRate;
  frame->nb_samples = m_nFrameSize;
  if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
    return out;
  const auto take = [&] {
    while (avcodec_receive_packet(enc, pkt.get()) >= 0) {
      if (pkt->pts >= job.keepFrom && pkt->pts < job.keepTo) {
        ffmpeg::PacketPtr kept(av_packet_alloc());
        if (kept) {
          av_packet_move_ref(kept.get(), pkt.get());
          out.push_back(std::move(kept));
        }
      }
      av_packet_unref(pkt.get());
    }
  };
  const size_t frameBytes = static_cast<size_t>(m_nFrameSize) * static_cast<size_t>(m_nSampleBytes);
  for (size_t i = 0; i < job.frames.size(); ++i) {
    const Frame& f = job.frames[i];
    if (av_frame_make_writable(frame.get()) < 0) break;
    for (size_t p = 0; p < m_pFifo.size(); ++p) std::memcpy(frame->data[p], f.data.data() + p * frameBytes, frameBytes);
    frame->nb_samples =
        f.count < m_nFrameSize && (m_pEncoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ? f.count : m_nFrameSize;
    frame->pts = (job.firstFrame + static_cast<int64_t>(i)) * m_nFrameSize;
    if (avcodec_send_frame(enc, frame.get()) < 0) continue;
    take();
  }
  if (job.flush && avcodec_send_frame(enc, nullptr) >= 0) take();
  return out;
}

// A packet merged in order onto the MP4's time line, with the copies of a
// long silence after the packet they copy. Under m_lock.
void CSoundTranscoder::Emit(ffmpeg::PacketPtr pkt) {
  const int64_t pts = pkt->pts;
  // A mark whose packet never came (an encoder that refused a frame): its
  // copies follow the packet before.
  while (!m_markers.empty() && pts != AV_NOPTS_VALUE && m_markers.front().after < pts) {
    CopyLatest(m_markers.front());
    m_markers.pop_front();
  }
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += m_llShift;
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += m_llShift;
  // Kept in a buffer of its own: the packet itself goes to the writer's
  // thread, and a buffer shared across the two would be freed by whichever
  // lets go last, ordered only by FFmpeg's reference count.
  av_packet_unref(m_pLastEncoded.get());
  if (av_packet_ref(m_pLastEncoded.get(), pkt.get()) < 0 || av_packet_make_writable(m_pLastEncoded.get()) < 0)
    av_packet_unref(m_pLastEncoded.get());
  m_out.push_back({std::move(pkt), 1});
  if (!m_markers.empty() && m_markers.front().after == pts) {
    CopyLatest(m_markers.front());
    m_markers.pop_front();
  }
}

// The end of the sound: what the decoder and resampler hold, the last
// partial frame, and the last chunk.
bool CSoundTranscoder::FinishSound() {
  return m_sound.Flush([this](uint8_t* const* planes, int count, int64_t) { return PushSamples(planes, count); }) &&
         EncodeFrames(true);
}
