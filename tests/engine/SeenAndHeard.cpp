/*
 * Works out how far presented pictures are from the sound heard with them, using only their
 * content. Played samples are joined into one timed line, and the pitch of the sweep in a short
 * window gives a place in the file. Each presented picture is matched by its luma against an
 * FFmpeg decode, and its index gives the other place. PictureMinusHeard brings the two together by
 * wall-clock moment. It needs sound kept by a living KeptSound and pictures kept by the target, so
 * both are switched on before playing.
 */
#include "tests/engine/SeenAndHeard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/FfmpegPtr.h"
#include "player/output/NullSoundLog.h"
#include "tests/engine/EngineMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace enginetest {

namespace {

// The phase 200*t + 125*t*t has the slope 200 + 250*t, which is what kSweepStartHz and
// kSweepHzPerSecond say; change them together. The pitch ends at 3200 Hz after 12 s, still below
// half of an 8000 Hz recording's rate. Without scene cuts, -g 50 puts a key frame at every 50th
// picture, so every 2 s.
const char* const kSweepArgs =
    "-f lavfi -i testsrc2=s=160x120:r=25 -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200*t+125*t*t)):s=44100' "
    "-t 12 -c:v libx264 -preset veryfast -g 50 -x264-params scenecut=0 -pix_fmt yuv420p -c:a aac -b:a 128k";

}  // namespace

std::string SweepMp4() {
  // Kept under the same name and made the same way as the other suites' sweep.
  return Container("sweep_12s.mp4", kSweepArgs);
}

// A camera sends its pictures in the order they are shown (no B-frames):
// each record's time is then its own picture's.
std::string SweepMp4WithoutBFrames() { return Container("sweep_12s_nobframes.mp4", std::string(kSweepArgs) + " -bf 0"); }

std::string SweepRecording(synth::AudioCodec audio, int sampleRate, int recordMs) {
  synth::InputOptions o;
  o.inputPath = SweepMp4WithoutBFrames();
  o.audio = audio;
  o.sampleRate = sampleRate;
  o.channels = 1;
  o.recordMs = recordMs;
  // The name carries codec, rate and record length, so recordings that differ in these get
  // separate files.
  return RecordingOf(std::string("sweep_12s_nobframes_") + synth::AudioCodecName(audio) + "_" +
                         std::to_string(sampleRate) + "_" + std::to_string(recordMs) + "ms.avi",
                     o);
}

// Counts whole cycles between upward zero crossings. The pitch rises linearly, so its mean over
// the window is the pitch at the middle: 56 cycles in 640 samples at 8000 Hz are 700 Hz, and (700
// - 200) / 250 gives 2 s.
std::optional<double> SweepSecondsAt(const std::vector<double>& x, int rate, size_t from, size_t n) {
  if (from + n > x.size() || n < 16) return std::nullopt;
  double peak = 0;
  for (size_t i = from; i < from + n; ++i) peak = std::max(peak, std::fabs(x[i]));
  const double arm = peak * 0.2;  // a crossing counts after a clear trough: noise near zero is not a cycle
  bool armed = false;
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < from + n; ++i) {
    if (x[i] < -arm) armed = true;
    if (armed && x[i - 1] < 0 && x[i] >= 0) {
      // The crossing is placed between the two samples on a straight line: -0.1 followed by 0.3
      // crosses a quarter of a sample after i - 1. The divisor cannot be zero, as the signs
      // differ.
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
      armed = false;
    }
  }
  // Silence ends here too: with a peak of 0 no sample is below -arm, so nothing is counted.
  if (crossings < 4 || last <= first) return std::nullopt;
  const double hz = (crossings - 1) / ((last - first) / rate);
  return (hz - kSweepStartHz) / kSweepHzPerSecond;
}

KeptSound::KeptSound() { output::KeepNullSound(true); }
KeptSound::~KeptSound() { output::KeepNullSound(false); }

// A stretch is taken or left by its start alone: one that began before fromMs is left out whole,
// even if it plays on past it.
Heard Listen(double fromMs) {
  Heard h;
  for (const output::HeardStretch& s : output::NullSoundHeard()) {
    if (s.dStartMs < fromMs || s.Frames() == 0) continue;
    if (h.rate == 0) h.rate = s.nRate;
    // The first stretch taken sets the rate; others are skipped, since Heard has one rate for all
    // its samples.
    if (s.nRate != h.rate) continue;
    // A break is the index of a later stretch's first sample, so three stretches give two breaks.
    if (!h.samples.empty()) h.breaks.push_back(h.samples.size());
    for (int64_t i = 0; i < s.Frames(); ++i) {
      h.samples.push_back(s.samples[static_cast<size_t>(i * s.nChannels)] / 32768.0);
      h.atMs.push_back(s.dStartMs + static_cast<double>(i) * 1000.0 / s.nRate);
    }
  }
  return h;
}

std::optional<double> Heard::SweepMsAt(double at) const {
  if (samples.empty() || rate <= 0) return std::nullopt;
  // The search needs atMs in ascending order. It finds the first sample heard at or after the
  // moment.
  const size_t j = static_cast<size_t>(std::lower_bound(atMs.begin(), atMs.end(), at) - atMs.begin());
  if (j >= samples.size()) return std::nullopt;
  // The stretch j is in; a moment in the silence before it heard nothing.
  const auto next = std::upper_bound(breaks.begin(), breaks.end(), j);
  // With breaks at 100 and 250, j = 100 belongs to the stretch [100, 250): a break is the start of
  // its stretch, not the end of the one before.
  const size_t begin = next == breaks.begin() ? 0 : *(next - 1);
  const size_t end = next == breaks.end() ? samples.size() : *next;
  if (atMs[j] - at > 1000.0 / rate + 0.5) return std::nullopt;
  // 80 ms around the moment, moved inside the stretch when it is near an edge.
  const size_t window = static_cast<size_t>(rate) * 80 / 1000;
  // Also keeps end - window below from wrapping round.
  if (end - begin < window) return std::nullopt;
  size_t from = j >= begin + window / 2 ? j - window / 2 : begin;
  from = std::min(from, end - window);
  const auto s = SweepSecondsAt(samples, rate, from, window);
  if (!s) return std::nullopt;
  // The pitch gives the time at the window's middle, so the distance to the asked moment is added.
  // At the very start of a stretch that is about -40 ms. This counts on sound played at normal
  // speed.
  return *s * 1000.0 + (at - atMs[from + window / 2]);
}

namespace {

// Decodes every packet of `stream` read from fmt; keep() decides which pictures count.
template <typename Keep>
Reference DecodeStream(AVFormatContext* fmt, int stream, Keep keep) {
  Reference r;
  const AVCodecParameters* par = fmt->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  ffmpeg::CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return r;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return r;
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  // One packet may give no picture or several, as B-frames are held back for reordering. Emptying
  // the decoder after each packet keeps it ready to take the next.
  auto take = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      if (keep(*frame)) {
        r.width = frame->width;
        r.height = frame->height;
        std::vector<uint8_t> y(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
        for (int row = 0; row < frame->height; ++row) {
          // Rows in a frame may be padded to linesize. Copying row by row leaves a plane without
          // gaps, which MeanDifference compares byte by byte.
          std::copy_n(frame->data[0] + static_cast<ptrdiff_t>(row) * frame->linesize[0], frame->width,
                      y.begin() + static_cast<ptrdiff_t>(row) * frame->width);
        }
        r.luma.push_back(std::move(y));
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(fmt, pkt.get()) >= 0) {
    if (pkt->stream_index == stream) {
      avcodec_send_packet(ctx.get(), pkt.get());
      take();
    }
    av_packet_unref(pkt.get());
  }
  // The null packet makes the decoder give out the pictures it still holds; without it the last
  // ones would be missing.
  avcodec_send_packet(ctx.get(), nullptr);
  take();
  return r;
}

double MeanDifference(const std::vector<uint8_t>& a, const uint8_t* b) {
  if (a.empty()) return 1e9;
  int64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return static_cast<double>(sum) / static_cast<double>(a.size());
}

}  // namespace

Reference DecodeReference(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
  // avformat_open_input frees the context itself when it fails, so it gets an owner only after
  // success.
  ffmpeg::InputFormatPtr fmt(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return {};
  const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return {};
  return DecodeStream(raw, stream, [](const AVFrame&) { return true; });
}

Reference DecodeElementaryFromFirstKeyFrame(const std::string& path, synth::VideoCodec codec) {
  // The pictures before the first key frame cannot be decoded: FFmpeg says so at length.
  const int level = av_log_get_level();
  // The log level is global to FFmpeg. There is no early return below, so it is put back on every
  // path.
  av_log_set_level(AV_LOG_QUIET);
  Reference r;
  const AVInputFormat* format = av_find_input_format(codec == synth::VideoCodec::H264 ? "h264" : "hevc");
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), format, nullptr) >= 0) {
    ffmpeg::InputFormatPtr fmt(raw);
    if (avformat_find_stream_info(raw, nullptr) >= 0 && raw->nb_streams >= 1) {
      bool keySeen = false;
      r = DecodeStream(raw, 0, [&](const AVFrame& f) {
        keySeen = keySeen || f.key_frame != 0;
        return keySeen;
      });
    }
  }
  av_log_set_level(level);
  return r;
}

std::pair<int, double> Identify(const Reference& ref, const output::Presentation& shown, int hint) {
  const size_t area = static_cast<size_t>(ref.width) * static_cast<size_t>(ref.height);
  // The area check lets MeanDifference read a whole luma plane from the start of the kept picture.
  if (static_cast<int>(shown.nWidth) != ref.width || static_cast<int>(shown.nHeight) != ref.height ||
      shown.picture.size() < area) {
    return {-1, 1e9};
  }
  int best = -1;
  double bestDiff = 1e9;
  auto look = [&](size_t i) {
    const double d = MeanDifference(ref.luma[i], shown.picture.data());
    if (d < bestDiff) {
      bestDiff = d;
      best = static_cast<int>(i);
    }
  };
  // Near the hint first: the same picture there ends the search.
  if (hint >= 0) {
    const size_t from = static_cast<size_t>(std::max(hint - 3, 0));
    for (size_t i = from; i < ref.luma.size() && i <= static_cast<size_t>(hint) + 3; ++i) look(i);
    // Stricter than the 2.0 that counts as the same picture, so a similar neighbour does not end
    // the search. A hint of 225 looks at 222 to 228 first.
    if (bestDiff < 1.0) return {best, bestDiff};
  }
  for (size_t i = 0; i < ref.luma.size(); ++i) look(i);
  return {best, bestDiff};
}

// The pointer goes into shown and lasts only as long as that vector is left unchanged.
const output::Presentation* PresentationOf(const std::vector<output::Presentation>& shown, const Shown& s) {
  if (s.llPresentedAt < 0 || s.nPresentation >= shown.size()) return nullptr;
  return &shown[s.nPresentation];
}

double SyncOffsets::Median() const {
  if (apart.empty()) return 0;
  std::vector<double> v = apart;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  // With an even count this is the upper of the two middle values.
  return v[v.size() / 2];
}

double SyncOffsets::Mean() const {
  if (apart.empty()) return 0;
  double sum = 0;
  for (const double d : apart) sum += d;
  return sum / static_cast<double>(apart.size());
}

double SyncOffsets::DistanceQuantile(double q) const {
  if (apart.empty()) return 0;
  std::vector<double> v;
  for (const double d : apart) v.push_back(std::fabs(d));
  std::sort(v.begin(), v.end());
  // For 100 values q = 0.95 takes index 95; q = 1.0 would be index 100 and is held to 99, the
  // largest.
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * q))];
}

SyncOffsets PictureMinusHeard(Player& p, const Reference& ref, int64_t fromMs, double contentOffsetMs) {
  SyncOffsets out;
  // Listens from 0, not fromMs, so that a stretch already playing at fromMs is not lost.
  const Heard h = Listen(0);
  const std::vector<output::Presentation> shown = p.Target().Presentations();
  for (const Shown& s : p.Pictures()) {
    if (s.llPresentedAt < fromMs) continue;
    const auto heard = h.SweepMsAt(static_cast<double>(s.llPresentedAt));
    if (!heard) continue;
    const output::Presentation* pr = PresentationOf(shown, s);
    if (pr == nullptr) continue;
    // The picture's own stamp only says where to look first.
    const auto [index, diff] = Identify(ref, *pr, static_cast<int>((s.info.llTimeMs - contentOffsetMs) / kFrameMs));
    if (index < 0 || diff >= 2.0) {
      ++out.unidentified;
      continue;
    }
    // Positive when the picture is ahead of the sound: picture 225 is from 9000 ms, and with 8970
    // ms heard and no content offset the result is 30.
    out.apart.push_back(static_cast<double>(index) * kFrameMs + contentOffsetMs - *heard);
  }
  return out;
}

}  // namespace enginetest
