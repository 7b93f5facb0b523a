/*
 * Generates a recording from nothing: a painted test picture and a sine tone are encoded to
 * packets and handed to WriteRecording. WriteSynthetic checks the options, works out how many
 * pictures and samples to make, and opens the two sources. Each source is pulled through Next,
 * which feeds its encoder only when no finished packet is waiting, so just the current picture or
 * block of samples is made at a time. In fast mode a RepeatingSource stands between each source
 * and the writer, encodes a short stretch once and replays it with new times.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tools/synth/Internal.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace synth {
namespace detail {
namespace {

struct Yuv {
  uint8_t y, u, v;
};

// Studio-range BT.601, what decoders assume for streams that say nothing.
Yuv ToYuv(Rgb c) {
  // White comes out as 235, 128, 128, black as 16, 128, 128 and pure red as 81, 90, 240.
  const double r = c.r, g = c.g, b = c.b;
  auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {clip(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
          clip(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
          clip(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

// Encodes the moving test pattern (or a solid colour) frame by frame.
class SyntheticVideo : public PacketSource {
 public:
  // Must succeed before the first Next. frames is the number of pictures to paint, after which the
  // encoder is flushed.
  bool Open(const SyntheticOptions& o, int64_t frames, std::string* error) {
    m_total = frames;
    m_fps = o.fps;
    m_colour = o.colour;
    const bool h264 = o.video == VideoCodec::H264;
    const AVCodec* enc = avcodec_find_encoder_by_name(h264 ? "libx264" : "libx265");
    if (!enc) return SetError(error, h264 ? "no libx264 encoder" : "no libx265 encoder");
    m_enc.reset(avcodec_alloc_context3(enc));
    if (!m_enc) return SetError(error, "out of memory");
    m_enc->width = o.width;
    m_enc->height = o.height;
    m_enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so the picture index serves directly as pts.
    m_enc->time_base = AVRational{1, o.fps};
    m_enc->framerate = AVRational{o.fps, 1};
    m_enc->gop_size = o.gop;
    m_enc->keyint_min = o.gop;
    // Without B-frames packets leave the encoder in picture order, so the times Next derives from
    // pts keep rising.
    m_enc->max_b_frames = 0;
    // Without a given bitrate it follows the pixel rate, with a floor of 50. 1920x1080 at 25 fps
    // is 51,840,000 pixels a second, and divided by 22000 that is 2356 kbit/s.
    const int64_t kbps =
        o.bitrateKbps > 0 ? o.bitrateKbps
                          : std::max<int64_t>(50, int64_t{o.width} * o.height * o.fps / 22000);
    m_enc->bit_rate = kbps * 1000;
    // The peak equals the average and the buffer holds one second of it, which bounds how far a
    // large key frame can push the rate up.
    m_enc->rc_max_rate = kbps * 1000;
    m_enc->rc_buffer_size = static_cast<int>(kbps * 1000);
    AVDictionary* raw = nullptr;
    const std::string preset = !o.preset.empty() ? o.preset : h264 ? "veryfast" : "ultrafast";
    av_dict_set(&raw, "preset", preset.c_str(), 0);
    // Cameras repeat the parameter sets in front of every key frame, send no
    // B-frames and put key frames at a fixed interval.
    char params[256];
    if (h264) {
      std::snprintf(params, sizeof params, "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:repeat-headers=1",
                    o.gop, o.gop);
      av_dict_set(&raw, "x264-params", params, 0);
    } else {
      std::snprintf(params, sizeof params,
                    "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:open-gop=0:repeat-headers=1:"
                    "annexb=1:log-level=error",
                    o.gop, o.gop);
      av_dict_set(&raw, "x265-params", params, 0);
    }
    // avcodec_open2 leaves the entries it did not use in raw, so the dictionary is freed before
    // err is looked at and both outcomes release it.
    const int err = avcodec_open2(m_enc.get(), enc, &raw);
    av_dict_free(&raw);  // what the encoder did not take
    if (err < 0) return SetError(error, "cannot open video encoder: " + AvError(err));
    m_frame.reset(av_frame_alloc());
    m_pkt.reset(av_packet_alloc());
    if (!m_frame || !m_pkt) return SetError(error, "out of memory");
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = o.width;
    m_frame->height = o.height;
    if (av_frame_get_buffer(m_frame.get(), 0) < 0) return SetError(error, "out of memory");
    return true;
  }

  // Asks the encoder for a packet first and sends a picture only when it answers EAGAIN. The
  // encoder may hold back several pictures before its first packet, so one call can paint more
  // than one.
  int Next(MediaPacket& out) override {
    for (;;) {
      const int err = avcodec_receive_packet(m_enc.get(), m_pkt.get());
      if (err >= 0) {
        out.data.assign(m_pkt->data, m_pkt->data + m_pkt->size);
        out.key = (m_pkt->flags & AV_PKT_FLAG_KEY) != 0;
        // Computed from the picture index rather than by adding a rounded step, so rounding does
        // not build up: at 30 fps pictures 1, 2 and 3 get 33, 66 and 100 ms.
        out.ms = m_pkt->pts * 1000 / m_fps;
        out.samples = 0;
        av_packet_unref(m_pkt.get());
        return 1;
      }
      if (err == AVERROR_EOF) return 0;
      if (err != AVERROR(EAGAIN)) return Fail("video encoder: " + AvError(err));
      int sent;
      if (m_sent < m_total) {
        // The encoder may still hold a reference to the last picture, and painting over it would
        // change what gets encoded. This call may swap the buffer, so Paint has to fetch its plane
        // pointers afterwards.
        if (av_frame_make_writable(m_frame.get()) < 0) return Fail("out of memory");
        Paint(m_sent);
        m_frame->pts = m_sent++;
        sent = avcodec_send_frame(m_enc.get(), m_frame.get());
      } else {
        // A null frame starts the flush. Sending it again later yields AVERROR_EOF, which is why
        // that result is not treated as a failure below.
        sent = avcodec_send_frame(m_enc.get(), nullptr);
      }
      if (sent < 0 && sent != AVERROR_EOF) return Fail("video encoder: " + AvError(sent));
    }
  }

 private:
  // Draws picture number index into m_frame. The result depends only on index, the size and the
  // colour, so equal options paint equal pictures.
  void Paint(int64_t index) {
    const int w = m_frame->width, h = m_frame->height;
    uint8_t* py = m_frame->data[0];
    uint8_t* pu = m_frame->data[1];
    uint8_t* pv = m_frame->data[2];
    const int sy = m_frame->linesize[0], su = m_frame->linesize[1], sv = m_frame->linesize[2];
    if (m_colour) {
      const Yuv c = ToYuv(*m_colour);
      for (int y = 0; y < h; ++y) std::fill_n(py + y * sy, w, c.y);
      // Chroma planes have half the width and height in 4:2:0, hence the halved bounds here and
      // below.
      for (int y = 0; y < h / 2; ++y) {
        std::fill_n(pu + y * su, w / 2, c.u);
        std::fill_n(pv + y * sv, w / 2, c.v);
      }
      return;
    }
    // 75 % colour bars scrolling sideways in the upper three quarters, a grey
    // ramp with moving grain below (to give the rate control something to
    // spend bits on), and a white box bouncing across it all.
    static const Yuv kBars[8] = {ToYuv({191, 191, 191}), ToYuv({191, 191, 0}), ToYuv({0, 191, 191}),
                                 ToYuv({0, 191, 0}),     ToYuv({191, 0, 191}), ToYuv({191, 0, 0}),
                                 ToYuv({0, 0, 191}),     ToYuv({0, 0, 0})};
    // Rounded down to even so that the border between bars and ramp also falls between two chroma
    // rows. A height of 720 gives 540.
    const int barsEnd = (h * 3 / 4) & ~1;
    const int shift = static_cast<int>(index * 4 % w);
    for (int y = 0; y < barsEnd; ++y) {
      uint8_t* row = py + y * sy;
      // The remainder is below w, so the bar number stays within 0..7. At a width of 1280 each bar
      // is 160 pixels wide and moves left 4 pixels per picture.
      for (int x = 0; x < w; ++x) row[x] = kBars[((x + shift) % w) * 8 / w].y;
    }
    for (int y = 0; y < barsEnd / 2; ++y) {
      for (int x = 0; x < w / 2; ++x) {
        // The chroma column is doubled to its luma position, which keeps colour and brightness of
        // a bar together.
        const Yuv& c = kBars[((2 * x + shift) % w) * 8 / w];
        pu[y * su + x] = c.u;
        pv[y * sv + x] = c.v;
      }
    }
    // Seeding from the index gives each picture its own grain, yet the same grain on each run. The
    // unsigned arithmetic wraps by definition.
    uint32_t seed = static_cast<uint32_t>(index) * 2654435761u + 1;
    for (int y = barsEnd; y < h; ++y) {
      uint8_t* row = py + y * sy;
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The ramp runs from 16 to 234 and the grain adds -8..7, so values stay within 8..241 and
        // fit the byte.
        row[x] = static_cast<uint8_t>(16 + x * 219 / w + static_cast<int>((seed >> 27) & 15) - 8);
      }
    }
    for (int y = barsEnd / 2; y < h / 2; ++y) {
      std::fill_n(pu + y * su, w / 2, uint8_t{128});
      std::fill_n(pv + y * sv, w / 2, uint8_t{128});
    }
    const int box = std::max(8, h / 8) & ~1;
    // Even positions let the half-size chroma patch cover exactly the luma box. At 1280x720 the
    // box is 90 wide and bx is taken modulo 1190, so picture 170 is back at 0.
    const int bx = static_cast<int>((index * 7) % std::max(1, w - box)) & ~1;
    const int by = static_cast<int>((index * 5) % std::max(1, h - box)) & ~1;
    for (int y = by; y < by + box; ++y) std::fill_n(py + y * sy + bx, box, uint8_t{235});
    for (int y = by / 2; y < (by + box) / 2; ++y) {
      std::fill_n(pu + y * su + bx / 2, box / 2, uint8_t{128});
      std::fill_n(pv + y * sv + bx / 2, box / 2, uint8_t{128});
    }
  }

  CodecContextPtr m_enc;
  FramePtr m_frame;
  PacketPtr m_pkt;
  std::optional<Rgb> m_colour;
  int64_t m_total = 0;
  int64_t m_sent = 0;
  int m_fps = 25;
};

// A sine tone, encoded into records.
class SyntheticAudio : public PacketSource {
 public:
  bool Open(const SyntheticOptions& o, int64_t samples, std::string* error) {
    m_total = samples;
    m_rate = o.sampleRate;
    m_channels = o.channels;
    // Phase advance per sample in radians: 1000 Hz at 8000 samples a second gives a quarter of pi,
    // eight samples to a cycle.
    m_step = 2 * std::numbers::pi * o.toneHz / o.sampleRate;
    m_amplitude = std::clamp(o.amplitude, 0.0, 1.0);
    return m_enc.Open(o.audio, o.sampleRate, o.channels, o.recordMs, error);
  }
  int SamplesPerRecord() const { return m_enc.SamplesPerRecord(); }

  // Takes finished records out before making more sound, and makes at most 1024 samples per
  // channel each round until Pull has something.
  int Next(MediaPacket& out) override {
    std::string error;
    for (;;) {
      if (m_enc.Pull(out, &error) > 0) return 1;
      // Tested after Pull, so the records that Finish released are all handed out before the end
      // is reported.
      if (m_done) return 0;
      if (m_made >= m_total) {
        if (!m_enc.Finish(&error)) return Fail(error);
        m_done = true;
        continue;
      }
      const int n = static_cast<int>(std::min<int64_t>(1024, m_total - m_made));
      FramePtr frame(av_frame_alloc());
      if (!frame) return Fail("out of memory");
      // Packed float: the channels are interleaved in data[0], which the inner loop below fills
      // with the same value for each channel.
      frame->format = AV_SAMPLE_FMT_FLT;
      frame->sample_rate = m_rate;
      av_channel_layout_default(&frame->ch_layout, m_channels);
      frame->nb_samples = n;
      if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail("out of memory");
      auto* p = reinterpret_cast<float*>(frame->data[0]);
      for (int i = 0; i < n; ++i) {
        // The phase comes from the absolute sample number, so the tone runs on without a click
        // from one frame to the next.
        const float v = static_cast<float>(m_amplitude * std::sin(m_step * double(m_made + i)));
        for (int c = 0; c < m_channels; ++c) *p++ = v;
      }
      m_made += n;
      if (!m_enc.Push(frame.get(), &error)) return Fail(error);
    }
  }

 private:
  AudioEncoder m_enc;
  int64_t m_total = 0;
  int64_t m_made = 0;
  int m_rate = 8000;
  int m_channels = 1;
  double m_step = 0;
  double m_amplitude = 0.5;
  bool m_done = false;
};

// Plays back the packets of a short stretch over and over with new times.
// A unit is a picture for video and a sample for audio; a repeat begins where
// the previous one ended, so the clock runs on without gaps.
class RepeatingSource : public PacketSource {
 public:
  // Keeps only a reference to inner, which must outlive this object. Nothing is read from it until
  // the first Next.
  RepeatingSource(PacketSource& inner, bool video, int unitsPerSecond, int64_t totalUnits)
      : m_inner(inner), m_video(video), m_rate(unitsPerSecond), m_total(totalUnits) {}

  int Next(MediaPacket& out) override {
    // The first call drains the inner source into memory, noting for each packet the unit at which
    // it starts. The final m_period is the length of the whole stretch.
    if (!m_filled) {
      MediaPacket p;
      int r;
      while ((r = m_inner.Next(p)) > 0) {
        m_offsets.push_back(m_period);
        m_period += m_video ? 1 : p.samples;
        m_cache.push_back(std::move(p));
      }
      if (r < 0) return Fail(m_inner.Error());
      m_filled = true;
      if (m_cache.empty() || m_period <= 0) return 0;
    }
    if (m_cache.empty()) return 0;
    // With 50 cached pictures at 25 fps, the first packet of the second round is unit 50 and gets
    // 2000 ms.
    const int64_t unit = m_repeat * m_period + m_offsets[m_index];
    if (unit >= m_total) return 0;
    const MediaPacket& p = m_cache[m_index];
    // Copied, not moved, because the next round needs the cached bytes again.
    out.data = p.data;
    out.key = p.key;
    out.samples = p.samples;
    out.ms = unit * 1000 / m_rate;
    if (++m_index == m_cache.size()) {
      m_index = 0;
      ++m_repeat;
    }
    return 1;
  }

 private:
  PacketSource& m_inner;
  bool m_video;
  int m_rate;
  int64_t m_total;
  bool m_filled = false;
  std::vector<MediaPacket> m_cache;
  std::vector<int64_t> m_offsets;
  int64_t m_period = 0;
  int64_t m_repeat = 0;
  size_t m_index = 0;
};

}  // namespace
}  // namespace detail

std::optional<Recording> WriteSynthetic(const SyntheticOptions& o, const std::string& outPath,
                                        std::string* error) {
  using namespace detail;
  // Written as a negation so that NaN is refused too. The comma drops SetError's result and
  // returns nullopt.
  if (!(o.seconds > 0)) return SetError(error, "seconds must be positive"), std::nullopt;
  // The 4:2:0 chroma planes are half as wide and high, so odd sizes would not divide evenly.
  if (o.width < 16 || o.height < 16 || o.width % 2 || o.height % 2 || o.width > 8192 ||
      o.height > 8192) {
    return SetError(error, "picture size must be even, 16..8192"), std::nullopt;
  }
  if (o.fps < 1 || o.fps > 240) return SetError(error, "fps must be 1..240"), std::nullopt;
  if (o.gop < 1) return SetError(error, "gop must be at least 1"), std::nullopt;
  if (o.faults.leadingNonKeyFrames < 0 || o.faults.leadingNonKeyFrames >= o.gop) {
    return SetError(error, "leading non-key frames must be fewer than the GOP length"),
           std::nullopt;
  }
  // With leading non-key frames the start of the first GOP is dropped, so
  // make that much more to still fill the requested time.
  const int64_t extraFrames = o.faults.leadingNonKeyFrames > 0 ? o.gop : 0;
  const int64_t frames = std::max<int64_t>(1, std::llround(o.seconds * o.fps)) + extraFrames;
  // Keeps the rate usable as a divisor even when no audio is wanted and the option holds zero.
  const int rate = std::max(o.sampleRate, 1);
  const int64_t samples =
      std::llround(o.seconds * rate) + (extraFrames * rate + o.fps - 1) / o.fps;
  const int64_t limitMs = std::llround(o.seconds * 1000);

  int64_t encodeFrames = frames;
  int64_t encodeSamples = samples;
  if (o.fast) {
    const int64_t want = std::max<int64_t>(1, std::llround(o.fastStretchSeconds * o.fps));
    // Extra leading frames come from the end of the first GOP, so the
    // stretch must hold a second key frame for them to precede.
    const int64_t gops = (want + o.gop - 1) / o.gop + (extraFrames > 0 ? 1 : 0);
    // A recording shorter than the stretch is encoded once in full and not repeated.
    encodeFrames = std::min(frames, gops * o.gop);
    encodeSamples = encodeFrames * rate / o.fps;
  }

  SyntheticVideo video;
  if (!video.Open(o, encodeFrames, error)) return std::nullopt;
  SyntheticAudio audio;
  const bool withAudio = o.audio != AudioCodec::None;
  if (withAudio && !audio.Open(o, encodeSamples, error)) return std::nullopt;
  // Both wrappers are built in either mode, which costs nothing as they read only when pulled.
  // They are declared after the sources they refer to and so are destroyed first.
  RepeatingSource fastVideo(video, true, o.fps, frames);
  RepeatingSource fastAudio(audio, false, rate, samples);

  recwriter::FileHeader header;
  // Describe also fills header, so it has to run before header is passed on below.
  Recording d = Describe({o.video, o.width, o.height, static_cast<double>(o.fps), o.audio, o.sampleRate, o.channels,
                          withAudio ? audio.SamplesPerRecord() : 0},
                         header);
  PacketSource& v = o.fast ? static_cast<PacketSource&>(fastVideo) : video;
  PacketSource* a = !withAudio ? nullptr : o.fast ? static_cast<PacketSource*>(&fastAudio) : &audio;
  // The requested length serves both as the limit that trims the surplus made above and as the
  // expected running time used to place faults half way.
  return WriteRecording(outPath, o, header, v, a, limitMs, limitMs, std::move(d), error);
}

}  // namespace synth
