/*
 * Writes a recording from an existing media file, copying its H.264 or H.265 pictures and
 * transcoding its audio. One InputReader demuxes the file: video passes through the Annex B filter
 * and a reorder window into m_video, audio through a decoder into the AudioEncoder's queue.
 * VideoSide and AudioSide offer these two queues as separate packet sources over the same reader,
 * so reading for one side also fills the other. WriteFromInput opens the reader, describes the
 * stream and hands both sources to WriteRecording.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

#include "tools/synth/Internal.h"

namespace synth {
namespace detail {
namespace {

// Reads one media file and serves its video (as Annex B, parameter sets in
// front of every key frame) and its audio (transcoded into records) as two
// sources, reading ahead for whichever of them is asked.
class InputReader {
 public:
  bool Open(const InputOptions& o, std::string* error) {
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, o.inputPath.c_str(), nullptr, nullptr);
    if (err < 0) return SetError(error, "cannot open " + o.inputPath + ": " + AvError(err));
    m_fmt.reset(raw);
    err = avformat_find_stream_info(m_fmt.get(), nullptr);
    if (err < 0) return SetError(error, "cannot read " + o.inputPath + ": " + AvError(err));

    m_vi = av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_vi < 0) return SetError(error, o.inputPath + " has no video");
    const AVStream* vs = m_fmt->streams[m_vi];
    const AVCodecParameters* vp = vs->codecpar;
    if (vp->codec_id != AV_CODEC_ID_H264 && vp->codec_id != AV_CODEC_ID_HEVC) {
      return SetError(error, "the video of " + o.inputPath + " is neither H.264 nor H.265");
    }
    codec = vp->codec_id == AV_CODEC_ID_HEVC ? VideoCodec::H265 : VideoCodec::H264;
    width = vp->width;
    height = vp->height;
    if (vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0) fps = av_q2d(vs->avg_frame_rate);

    const AVBitStreamFilter* f =
        av_bsf_get_by_name(codec == VideoCodec::H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb");
    AVBSFContext* bsf = nullptr;
    if (!f || av_bsf_alloc(f, &bsf) < 0) return SetError(error, "no Annex B filter");
    m_bsf.reset(bsf);
    avcodec_parameters_copy(m_bsf->par_in, vp);
    m_bsf->time_base_in = vs->time_base;
    err = av_bsf_init(m_bsf.get());
    if (err < 0) return SetError(error, "cannot start the Annex B filter: " + AvError(err));
    // Containers such as MP4 keep the parameter sets outside the packets, so they are stored
    // before the first key frame needs them.
    if (m_bsf->par_out->extradata) {
      KeepParameterSets(m_bsf->par_out->extradata, static_cast<size_t>(m_bsf->par_out->extradata_size));
    }

    // The container's times are in microseconds: 4000000 becomes 4000 ms. An unknown duration
    // becomes 0.
    durationMs = m_fmt->duration != AV_NOPTS_VALUE ? m_fmt->duration / 1000 : 0;
    // Subtracted from video and audio times alike, so the recording starts near 0 and the offset
    // between the two is kept.
    m_baseMs = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time / 1000 : 0;

    if (o.audio != AudioCodec::None) {
      // Passing m_vi makes FFmpeg look for audio that belongs to the same program as the chosen
      // video.
      m_ai = av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_AUDIO, -1, m_vi, nullptr, 0);
      if (m_ai < 0) return SetError(error, o.inputPath + " has no audio (choose no audio)");
      const AVStream* as = m_fmt->streams[m_ai];
      const AVCodec* dec = avcodec_find_decoder(as->codecpar->codec_id);
      if (!dec) return SetError(error, "no decoder for the audio of " + o.inputPath);
      m_dec.reset(avcodec_alloc_context3(dec));
      if (!m_dec) return SetError(error, "out of memory");
      avcodec_parameters_to_context(m_dec.get(), as->codecpar);
      m_dec->pkt_timebase = as->time_base;
      err = avcodec_open2(m_dec.get(), dec, nullptr);
      if (err < 0) return SetError(error, "cannot open the audio decoder: " + AvError(err));
      sampleRate = o.sampleRate > 0 ? o.sampleRate : m_dec->sample_rate;
      // Without an explicit choice the source's count is clamped to what the encoder takes: six
      // channels become 2, an unknown count of 0 becomes 1.
      channels = o.channels > 0 ? o.channels : std::min(2, std::max(1, m_dec->ch_layout.nb_channels));
      if (!m_enc.Open(o.audio, sampleRate, channels, o.recordMs, error)) return false;
    }
    m_pkt.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_pkt || !m_frame) return SetError(error, "out of memory");
    return true;
  }

  int SamplesPerRecord() const { return m_enc.SamplesPerRecord(); }

  // Returns 1 with a packet, 0 at the end and -1 on failure. One ReadMore may yield no picture,
  // since the packet can be audio or still wait in the reorder window, hence the loop.
  int NextVideo(MediaPacket& out, std::string& error) {
    while (m_video.empty() && !m_eof) {
      if (!ReadMore(error)) return -1;
    }
    if (m_video.empty()) return 0;
    out = std::move(m_video.front());
    m_video.pop_front();
    return 1;
  }

  int NextAudio(MediaPacket& out, std::string& error) {
    for (;;) {
      // The queue is asked before m_eof is looked at, because the last read leaves records behind
      // that still have to be served.
      if (m_enc.Pull(out, &error) > 0) {
        // The encoder's clock starts at 0, so the time of the first decoded frame is added here.
        // It is known by then, as a record needs a decoded frame first.
        out.ms += m_audioStartMs;
        return 1;
      }
      if (m_eof) return 0;
      if (!ReadMore(error)) return -1;
    }
  }

  VideoCodec codec = VideoCodec::H264;
  int width = 0, height = 0;
  double fps = 0;
  int sampleRate = 0, channels = 0;
  int64_t durationMs = 0;

 private:
  bool ReadMore(std::string& error) {
    const int err = av_read_frame(m_fmt.get(), m_pkt.get());
    if (err == AVERROR_EOF) {
      // The stages are flushed in the order the data flows: the filter before the reorder window,
      // and the audio decoder before the encoder. Finishing the encoder earlier would cut off the
      // samples the decoder still holds.
      m_eof = true;
      if (av_bsf_send_packet(m_bsf.get(), nullptr) >= 0 && !DrainVideo(error)) return false;
      while (!m_reorder.empty()) ReleaseOldest();
      if (m_dec) {
        avcodec_send_packet(m_dec.get(), nullptr);
        if (!DrainAudio(error) || !m_enc.Finish(&error)) return false;
      }
      return true;
    }
    if (err < 0) return SetError(&error, "cannot read the input: " + AvError(err));
    if (m_pkt->stream_index == m_vi) {
      const int sent = av_bsf_send_packet(m_bsf.get(), m_pkt.get());
      av_packet_unref(m_pkt.get());
      if (sent < 0) return SetError(&error, "Annex B filter: " + AvError(sent));
      return DrainVideo(error);
    }
    // m_dec is null when no audio was asked for; audio packets are then skipped like those of
    // other streams.
    if (m_dec && m_pkt->stream_index == m_ai) {
      const int sent = avcodec_send_packet(m_dec.get(), m_pkt.get());
      av_packet_unref(m_pkt.get());
      // A damaged audio packet costs its samples, not the recording.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
        return SetError(&error, "audio decoder: " + AvError(sent));
      }
      return DrainAudio(error);
    }
    av_packet_unref(m_pkt.get());
    return true;
  }

  bool DrainVideo(std::string& error) {
    for (;;) {
      const int err = av_bsf_receive_packet(m_bsf.get(), m_pkt.get());
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
      if (err < 0) return SetError(&error, "Annex B filter: " + AvError(err));
      MediaPacket p;
      p.key = (m_pkt->flags & AV_PKT_FLAG_KEY) != 0;
      // Records go in decoding order with rising times. The k-th picture
      // decoded gets the k-th presentation time, which is what a camera
      // without B-frames would have written; streams without any times
      // count pictures at their rate.
      const int64_t t = m_pkt->pts != AV_NOPTS_VALUE ? m_pkt->pts : m_pkt->dts;
      if (t != AV_NOPTS_VALUE) {
        p.ms = av_rescale_q(t, m_bsf->time_base_out, AVRational{1, 1000}) - m_baseMs;
        m_timedMs = p.ms;
        m_untimed = 1;
      } else {
        // At 25 fps, pictures without a time after one at 1000 ms get 1040, 1080 and so on. If no
        // picture had a time yet, m_untimed starts at 0 and the series is 0, 40, 80.
        p.ms = m_timedMs + std::llround(double(m_untimed++) * 1000.0 / (fps > 0 ? fps : 25.0));
      }
      const uint8_t* data = m_pkt->data;
      const size_t size = static_cast<size_t>(m_pkt->size);
      // Comes before the key frame check, so that parameter sets in skipped leading pictures are
      // still remembered.
      KeepParameterSets(data, size);
      // A camera file starts with a key frame.
      if (!m_seenKey && !p.key) {
        av_packet_unref(m_pkt.get());
        continue;
      }
      m_seenKey = true;
      if (p.key && !HasParameterSets(codec, data, size)) {
        // The stored sets go in first and the picture is appended below; in other cases p.data is
        // still empty at this point.
        p.data = m_paramSets;
      }
      p.data.insert(p.data.end(), data, data + size);
      av_packet_unref(m_pkt.get());
      // Each picture adds one entry to both containers and ReleaseOldest takes one from both, so
      // they stay the same size and top() is valid whenever a picture is waiting.
      m_times.push(p.ms);
      m_reorder.push_back(std::move(p));
      if (m_reorder.size() > kReorderWindow) ReleaseOldest();
    }
  }

  // Pairs the picture decoded first with the smallest waiting time. Pictures decoded with times 0,
  // 120, 40, 80 leave as 0, 40, 80, 120, in unchanged order. The maximum keeps times from falling
  // below 0 or below the previous picture's, even when the input jumps back.
  void ReleaseOldest() {
    MediaPacket p = std::move(m_reorder.front());
    m_reorder.pop_front();
    p.ms = std::max({m_times.top(), m_lastVideoMs, int64_t{0}});
    m_times.pop();
    m_lastVideoMs = p.ms;
    m_video.push_back(std::move(p));
  }

  bool DrainAudio(std::string& error) {
    for (;;) {
      const int err = avcodec_receive_frame(m_dec.get(), m_frame.get());
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
      if (err < 0) return SetError(&error, "audio decoder: " + AvError(err));
      // Taken once, from the first decoded frame; later times follow from the sample count alone.
      // The result is clamped to 0 or above, so the negative start value cannot come back and
      // trigger this again.
      if (m_audioStartMs < 0) {
        const int64_t t = m_frame->best_effort_timestamp;
        m_audioStartMs =
            t != AV_NOPTS_VALUE
                ? std::max<int64_t>(0, av_rescale_q(t, m_fmt->streams[m_ai]->time_base,
                                                    AVRational{1, 1000}) -
                                           m_baseMs)
                : 0;
      }
      const bool ok = m_enc.Push(m_frame.get(), &error);
      av_frame_unref(m_frame.get());
      if (!ok) return false;
    }
  }

  // Keeps the latest VPS/SPS/PPS seen, to put in front of key frames that
  // arrive without them.
  void KeepParameterSets(const uint8_t* data, size_t size) {
    std::vector<uint8_t> sets;
    for (const auto& [nal, len] : SplitAnnexB(data, size)) {
      // Reading nal[0] needs no length check, because SplitAnnexB leaves out empty units.
      const int type = codec == VideoCodec::H264 ? nal[0] & 0x1F : (nal[0] >> 1) & 0x3F;
      const bool param = codec == VideoCodec::H264 ? (type == 7 || type == 8)
                                                   : (type >= 32 && type <= 34);
      if (!param) continue;
      static const uint8_t kStart[4] = {0, 0, 0, 1};
      sets.insert(sets.end(), kStart, kStart + 4);
      sets.insert(sets.end(), nal, nal + len);
    }
    if (!sets.empty()) m_paramSets = std::move(sets);
  }

  FormatInputPtr m_fmt;
  BsfPtr m_bsf;
  CodecContextPtr m_dec;
  AudioEncoder m_enc;
  PacketPtr m_pkt;
  FramePtr m_frame;
  int m_vi = -1, m_ai = -1;
  int64_t m_baseMs = 0;
  static constexpr size_t kReorderWindow = 16;  // deeper than any B-frame pyramid
  std::deque<MediaPacket> m_reorder;
  // std::greater turns the queue into a min-heap, so top() is the earliest time.
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> m_times;
  int64_t m_lastVideoMs = 0;
  int64_t m_timedMs = 0;  // last video time taken from the input
  int64_t m_untimed = 0;  // pictures after it that came without a time
  // Negative until the first audio frame has been decoded.
  int64_t m_audioStartMs = -1;
  bool m_eof = false;
  bool m_seenKey = false;
  std::vector<uint8_t> m_paramSets;
  std::deque<MediaPacket> m_video;
};

class VideoSide : public PacketSource {
 public:
  explicit VideoSide(InputReader& r) : m_r(r) {}
  int Next(MediaPacket& out) override { return m_r.NextVideo(out, m_error); }

 private:
  // Not owned: the reader has to outlive this source and is shared with the audio side, so the two
  // must not be used from different threads at once.
  InputReader& m_r;
};

class AudioSide : public PacketSource {
 public:
  explicit AudioSide(InputReader& r) : m_r(r) {}
  int Next(MediaPacket& out) override { return m_r.NextAudio(out, m_error); }

 private:
  InputReader& m_r;
};

}  // namespace
}  // namespace detail

std::optional<Recording> WriteFromInput(const InputOptions& o, const std::string& outPath,
                                        std::string* error) {
  using namespace detail;
  // Declared before the two sources that refer to it, so it is destroyed after them.
  detail::InputReader reader;
  if (!reader.Open(o, error)) return std::nullopt;
  VideoSide video(reader);
  AudioSide audio(reader);
  const bool withAudio = o.audio != AudioCodec::None;
  recwriter::FileHeader header;
  Recording d = Describe({reader.codec, reader.width, reader.height, reader.fps, o.audio, reader.sampleRate,
                          reader.channels, withAudio ? reader.SamplesPerRecord() : 0},
                         header);
  // -1 stands for no limit; 2.5 seconds become 2500 ms. The expected length falls back to the
  // input's duration, which can be 0 when the container does not give one.
  const int64_t limitMs = o.maxSeconds > 0 ? static_cast<int64_t>(o.maxSeconds * 1000) : -1;
  const int64_t expectedMs = limitMs >= 0 ? limitMs : reader.durationMs;
  return WriteRecording(outPath, o, header, video, withAudio ? &audio : nullptr, limitMs,
                        expectedMs, std::move(d), error);
}

}  // namespace synth
