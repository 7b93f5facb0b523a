/*
 * Runs outside programs and takes media files apart, so that tests can compare a converted file
 * with what was recorded. Child starts a program with its output going to scratch files, and Run,
 * Probe, StreamCount and DecodeErrors build on it. The decoding functions use FFmpeg's libraries
 * in this process: open, find the best stream, send packets, collect frames, then flush.
 * WrittenRecords supplies the other side of a comparison, cutting payloads out of the recording at
 * the offsets its writer reported. Failures mostly come back as empty results, so a test has to
 * check that it got something.
 */
#include "tests/converter/TestMedia.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

extern char** environ;

namespace convtest {

namespace {

// A file that cannot be opened reads as empty text.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns the child's pid, or -1 if it could not be started. The file actions run in the order
// they are added, so after the change of folder a relative out or err would be opened inside cwd.
int SpawnTo(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err, const fs::path& cwd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // A program that reads its input meets the end at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the call; the list must end in a null
  // pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The result is an error number, not -1 with errno, so success is exactly 0.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Collects the child, which also frees its pid for reuse. A signal arriving here only restarts the
// wait. A child ended by a signal has no exit status and gives -1.
int WaitStatus(int pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The pid keeps test programs running side by side apart, and the counter keeps calls within one
// program apart: convtest_4242_0_out, then convtest_4242_1_err.
fs::path ScratchName(const char* tag) {
  static int counter = 0;
  return fs::temp_directory_path() /
         ("convtest_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + tag);
}

// The encoders that make test media report their statistics; only errors matter here.
const bool g_quiet = [] {
  // Happens while g_quiet is initialised, so no test has to ask for it. Programs started through
  // Child are not affected and get their own -v error.
  av_log_set_level(AV_LOG_ERROR);
  return true;
}();

// FFmpeg's freeing functions take the address of a pointer and null it, so these deleters hand
// over their local copy. This one closes the file as well as freeing the context.
struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

}  // namespace

// A program that could not be started gives the default result, status -1 and no text. Otherwise
// Wait reads the scratch files before the Child's destructor removes them.
RunResult Run(const std::vector<std::string>& argv, const fs::path& cwd) {
  Child c;
  if (!c.Start(argv, cwd)) return {};
  return c.Wait();
}

Child::~Child() {
  // Still set only if nobody called Wait. The child is killed and collected before its files go,
  // so it neither outlives the test nor stays behind as a zombie.
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    WaitStatus(m_pid);
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!m_out.empty()) fs::remove(m_out, ec);
  if (!m_err.empty()) fs::remove(m_err, ec);
}

// The names are stored before the spawn, so the destructor cleans up even when starting fails. Use
// a Child for one program: a second Start would overwrite the pid and the names of the first.
bool Child::Start(const std::vector<std::string>& argv, const fs::path& cwd) {
  m_out = ScratchName("out");
  m_err = ScratchName("err");
  m_pid = SpawnTo(argv, m_out, m_err, cwd);
  return m_pid > 0;
}

void Child::Signal(int sig) {
  // Without this check a pid of -1 would send the signal to every process the user may signal.
  if (m_pid > 0) ::kill(m_pid, sig);
}

// May stop in the middle of a line while the child runs, and lacks whatever the child still holds
// in its own buffers.
std::string Child::ErrorsSoFar() const { return ReadText(m_err); }

RunResult Child::Wait() {
  RunResult r;
  // Covers a failed Start and a second Wait.
  if (m_pid <= 0) return r;
  r.status = WaitStatus(m_pid);
  // Once collected, the pid may pass to an unrelated process, so neither Signal nor the destructor
  // may use it again.
  m_pid = -1;
  r.out = ReadText(m_out);
  r.err = ReadText(m_err);
  return r;
}

// Each line of ffprobe's output is one section of key=value pairs, such as
// codec_type=video|width=160, and becomes one map.
std::map<std::string, ProbeFields> Probe(const fs::path& file) {
  std::map<std::string, ProbeFields> result;
  const RunResult r = Run({"ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_type,codec_name,codec_tag_string,width,height,sample_rate,channels,start_time,duration,"
                           "nb_frames:format=duration,format_name:format_tags=creation_time",
                           "-of", "compact=p=0", file.string()});
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    ProbeFields fields;
    std::istringstream parts(line);
    std::string kv;
    while (std::getline(parts, kv, '|')) {
      // Split at the first equals sign, so a value may contain others.
      const auto eq = kv.find('=');
      if (eq != std::string::npos) fields[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // The container's line has no codec_type, which is how it is told from a stream. Of several
    // streams of one type the first is kept.
    const std::string key = fields.count("codec_type") ? fields["codec_type"] : "format";
    if (!result.count(key)) result[key] = fields;
  }
  return result;
}

// ffprobe prints one line per stream, so the line ends are the count; no output counts as 0.
int StreamCount(const fs::path& file) {
  const RunResult r = Run({"ffprobe", "-v", "error", "-show_entries", "stream=index", "-of", "csv=p=0", file.string()});
  return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

std::string DecodeErrors(const fs::path& file) {
  const RunResult r = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  // The status is added so that a failure without a message, or an ffmpeg that could not be
  // started, does not look like a file without errors.
  return r.out + r.err + (r.status == 0 ? "" : "(exit status " + std::to_string(r.status) + ")");
}

// Each decoded frame becomes one piece of planar float. If opening fails, take is not called and
// the rate stays 0. The same piece is refilled for the next frame, so take must copy what it wants
// to keep.
DecodedAudio DecodeAudioPieces(const fs::path& file, const std::function<void(const AudioPiece&)>& take) {
  DecodedAudio out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return out;
  // Ownership starts after the open succeeded; a failed open has already freed the context.
  std::unique_ptr<AVFormatContext, InputClose> fmt(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return out;
  const int si = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (si < 0) return out;
  const AVStream* st = raw->streams[si];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), st->codecpar);
  // Gives the decoder the unit of the packet times, which it needs to adjust them when it drops
  // priming samples.
  dec->pkt_timebase = st->time_base;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return out;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  out.rate = dec->sample_rate;
  out.channels = dec->ch_layout.nb_channels;

  SwrContext* swr = nullptr;
  AudioPiece piece;
  piece.rate = out.rate;
  piece.planes.resize(static_cast<size_t>(out.channels));
  auto drain = [&]() {
    while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      // Made at the first frame, which carries the actual sample format and layout. Rate and
      // layout are the same on both sides, so only the sample format changes and no samples are
      // added or lost.
      if (!swr) {
        swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(swr);
      }
      std::vector<uint8_t*> ptrs;
      for (auto& b : piece.planes) {
        b.resize(static_cast<size_t>(frame->nb_samples));
        ptrs.push_back(reinterpret_cast<uint8_t*>(b.data()));
      }
      const int got = swr_convert(swr, ptrs.data(), frame->nb_samples,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      // Cuts the planes to what came out; a negative result is an error and leaves them empty.
      for (auto& b : piece.planes) b.resize(static_cast<size_t>(std::max(got, 0)));
      take(piece);
      // Moved on after the call, so with frames of 1024 samples the pieces start at 0, 1024, 2048.
      piece.at += std::max(got, 0);
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(raw, pkt.get()) >= 0) {
    // One packet may yield no frame or several. Draining after each one makes room for the next; a
    // packet the decoder refuses is skipped.
    if (pkt->stream_index == si && avcodec_send_packet(dec.get(), pkt.get()) >= 0) drain();
    av_packet_unref(pkt.get());
  }
  // A null packet tells the decoder that the input has ended, so that it hands out the frames it
  // still holds.
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  swr_free(&swr);
  return out;
}

// Joins the pieces into one plane per channel.
DecodedAudio DecodeAudio(const fs::path& file) {
  DecodedAudio out;
  std::vector<std::vector<float>> planes;
  const DecodedAudio format = DecodeAudioPieces(file, [&](const AudioPiece& piece) {
    planes.resize(piece.planes.size());
    for (size_t c = 0; c < planes.size(); ++c) planes[c].insert(planes[c].end(), piece.planes[c].begin(), piece.planes[c].end());
  });
  out.rate = format.rate;
  out.channels = format.channels;
  out.planes = std::move(planes);
  // A track without samples still gets an empty plane per channel, so callers can index by
  // channel.
  if (out.planes.empty()) out.planes.resize(static_cast<size_t>(std::max(out.channels, 0)));
  return out;
}

// Stops reading once count pictures are there; a shorter file gives fewer. Luma is taken as one
// byte per pixel.
std::vector<std::vector<uint8_t>> DecodePictures(const fs::path& file, int count) {
  std::vector<std::vector<uint8_t>> out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return out;
  std::unique_ptr<AVFormatContext, InputClose> fmt(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return out;
  const int si = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (si < 0) return out;
  const AVStream* st = raw->streams[si];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), st->codecpar);
  // Frame threading would hold pictures back for longer before the first one comes out.
  dec->thread_count = 1;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return out;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  auto take = [&]() {
    // The count is tested first, so no frame is fetched that would not be kept.
    while (static_cast<int>(out.size()) < count && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      std::vector<uint8_t> luma;
      // Rows are copied one by one because linesize may be larger than the width. A 160 by 120
      // picture always gives 19200 bytes, whatever the padding.
      for (int y = 0; y < frame->height; ++y)
        luma.insert(luma.end(), frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + frame->width);
      out.push_back(std::move(luma));
      av_frame_unref(frame.get());
    }
  };
  while (static_cast<int>(out.size()) < count && av_read_frame(raw, pkt.get()) >= 0) {
    if (pkt->stream_index == si && avcodec_send_packet(dec.get(), pkt.get()) >= 0) take();
    av_packet_unref(pkt.get());
  }
  // Pictures held back for reordering come out now; if count was already reached, take does
  // nothing.
  avcodec_send_packet(dec.get(), nullptr);
  take();
  return out;
}

namespace {
// Appends to out, so calls for successive packets build up one signal. A null pkt flushes the
// decoder.
void DecodeInto(AVCodecContext* dec, const AVPacket* pkt, DecodedAudio& out) {
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (avcodec_send_packet(dec, pkt) < 0) return;
  while (avcodec_receive_frame(dec, frame.get()) >= 0) {
    out.rate = frame->sample_rate;
    out.channels = frame->ch_layout.nb_channels;
    out.planes.resize(static_cast<size_t>(out.channels));
    for (int c = 0; c < out.channels; ++c) {
      for (int i = 0; i < frame->nb_samples; ++i) {
        float v = 0;
        switch (frame->format) {
          // 16-bit samples are interleaved: sample 3 of channel 1 in stereo is at index 7.
          // Dividing by 32768 maps 16384 to 0.5 and the lowest value to -1. Planar float needs no
          // scaling, and other formats count as silence of the same length.
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(frame->data[0])[i * out.channels + c] / 32768.0f; break;
          case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(frame->extended_data[c])[i]; break;
          default: break;
        }
        out.planes[static_cast<size_t>(c)].push_back(v);
      }
    }
    av_frame_unref(frame.get());
  }
}
}  // namespace

DecodedAudio DecodeRecordedAudio(const synth::Recording& recording) {
  DecodedAudio out;
  const synth::AudioCodec codec = recording.audio;
  const AVCodecID id = codec == synth::AudioCodec::MuLaw  ? AV_CODEC_ID_PCM_MULAW
                       : codec == synth::AudioCodec::ALaw ? AV_CODEC_ID_PCM_ALAW
                                                          : AV_CODEC_ID_AAC;
  const AVCodec* c = avcodec_find_decoder(id);
  std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(c));
  // Raw G.711 bytes say nothing of rate or channels, so the decoder must be told. For AAC none is
  // set here, and both come from the data itself.
  if (id != AV_CODEC_ID_AAC) {
    dec->sample_rate = recording.sampleRate;
    av_channel_layout_default(&dec->ch_layout, std::max(recording.channels, 1));
  }
  if (avcodec_open2(dec.get(), c, nullptr) < 0) return out;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  // AAC decodes first to a frame of the encoder's delay: no sound of the recording.
  int64_t delay = -1;
  for (const auto& r : WrittenRecords(recording)) {
    if (r.stream != 1) continue;
    // Allocates the packet with the padding decoders require behind the data.
    av_new_packet(pkt.get(), static_cast<int>(r.data.size()));
    std::copy(r.data.begin(), r.data.end(), pkt->data);
    DecodeInto(dec.get(), pkt.get(), out);
    av_packet_unref(pkt.get());
    // Set once, after the first sound record: if that gives 1024 AAC samples, 1024 are dropped
    // below. G.711 has no delay and drops nothing.
    if (delay < 0) delay = id == AV_CODEC_ID_AAC ? out.Samples() : 0;
  }
  DecodeInto(dec.get(), nullptr, out);
  for (auto& plane : out.planes) {
    // Without any sound record delay is still -1, and a plane may be shorter than the delay; both
    // are brought into range before erasing.
    const auto drop = std::min<int64_t>(std::max<int64_t>(delay, 0), static_cast<int64_t>(plane.size()));
    plane.erase(plane.begin(), plane.begin() + drop);
  }
  return out;
}

// Quiet samples between the two ends count, as a tone passes through zero all the time. With a
// threshold of 0.5, the samples 0, 0.6, 0.1, 0.7, 0 give 3.
int64_t ToneLength(const std::vector<float>& s, float threshold) {
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > threshold) {
      if (first < 0) first = static_cast<int64_t>(i);
      last = static_cast<int64_t>(i);
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// Counts upward zero crossings. At 8000 samples a second a 1000 Hz tone crosses every 8 samples,
// so n crossings span (n - 1) * 8 samples and give 1000. The outer quarters are left out, where a
// tone may start or end.
double ToneFrequency(const std::vector<float>& s, int rate) {
  const size_t from = s.size() / 4, to = s.size() * 3 / 4;
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // A single crossing spans no whole period and would divide by zero.
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

// A sine of amplitude 0.5 gives about 0.354. Signals too short to have a middle half give 0.
double Rms(const std::vector<float>& s) {
  const size_t from = s.size() / 4, to = s.size() * 3 / 4;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// Demuxes without decoding, so samples keep their stored bytes. The three lists run in parallel,
// one entry per packet in the order read, which with reordered pictures is not the order of ptsMs.
VideoTrack ReadVideoTrack(const fs::path& mp4) {
  VideoTrack t;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return t;
  std::unique_ptr<AVFormatContext, InputClose> fmt(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return t;
  const int si = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (si < 0) return t;
  const AVStream* st = raw->streams[si];
  t.extradata.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  while (av_read_frame(raw, pkt.get()) >= 0) {
    if (pkt->stream_index == si) {
      t.samples.emplace_back(pkt->data, pkt->data + pkt->size);
      t.keys.push_back(pkt->flags & AV_PKT_FLAG_KEY);
      // For example, a pts of 3600 in units of 1/90000 s becomes 40 ms.
      t.ptsMs.push_back(av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000}));
    }
    av_packet_unref(pkt.get());
  }
  return t;
}

// The length is big-endian and does not count itself: 00 00 00 02 65 88 is one unit of two bytes.
std::vector<std::vector<uint8_t>> SplitLengthPrefixed(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> nals;
  size_t i = 0;
  while (i + 4 <= s.size()) {
    const size_t n = size_t(s[i]) << 24 | size_t(s[i + 1]) << 16 | size_t(s[i + 2]) << 8 | s[i + 3];
    i += 4;
    if (i + n > s.size()) {
      nals.emplace_back();  // a broken length shows as an empty unit
      break;
    }
    nals.emplace_back(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + n));
    i += n;
  }
  return nals;
}

std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> nals;
  // The writer's splitter gives pointers into data; these are copied so the units outlive it.
  for (const auto& [p, n] : synth::SplitAnnexB(data.data(), data.size())) nals.emplace_back(p, p + n);
  return nals;
}

std::vector<std::vector<uint8_t>> ConfigParameterSets(const std::vector<uint8_t>& c, bool hevc) {
  std::vector<std::vector<uint8_t>> sets;
  // Reads one set, a two-byte big-endian length and then its bytes, and moves i past it. Returns
  // false when the record ends too early; the callers then return the sets found so far.
  auto take = [&](size_t& i) {
    if (i + 2 > c.size()) return false;
    const size_t n = size_t(c[i]) << 8 | c[i + 1];
    i += 2;
    if (i + n > c.size()) return false;
    sets.emplace_back(c.begin() + static_cast<long>(i), c.begin() + static_cast<long>(i + n));
    i += n;
    return true;
  };
  if (!hevc) {
    if (c.size() < 7 || c[0] != 1) return sets;
    size_t i = 5;
    // The count shares its byte with other bits, so 0xE1 means one set. The count of the second
    // list fills its whole byte.
    const int nsps = c[i++] & 0x1F;
    for (int k = 0; k < nsps; ++k)
      if (!take(i)) return sets;
    if (i >= c.size()) return sets;
    const int npps = c[i++];
    for (int k = 0; k < npps; ++k)
      if (!take(i)) return sets;
    return sets;
  }
  if (c.size() < 23 || c[0] != 1) return sets;
  size_t i = 22;
  // The sets are grouped into arrays by type, each with its own 16-bit count; all land in one list
  // in stored order.
  const int arrays = c[i++];
  for (int a = 0; a < arrays; ++a) {
    if (i + 3 > c.size()) return sets;
    ++i;  // completeness and type
    const int n = c[i] << 8 | c[i + 1];
    i += 2;
    for (int k = 0; k < n; ++k)
      if (!take(i)) return sets;
  }
  return sets;
}

std::vector<RecordedPacket> WrittenRecords(const synth::Recording& recording) {
  std::vector<RecordedPacket> out;
  const std::vector<uint8_t> bytes = ReadBytes(recording.path);
  // Times count from the first record of any kind, even one that is not returned: if it is at
  // 1000, a picture at 1040 gets 40.
  const int64_t first = recording.records.empty() ? 0 : recording.records.front().timestampMs;
  for (const synth::RecordInfo& r : recording.records) {
    const bool picture = r.kind == recwriter::kKeyFrame || r.kind == recwriter::kVideo;
    // An incomplete payload must be skipped, as its declared size could reach past the end of the
    // bytes read.
    if (!r.payloadComplete || !(picture || r.kind == recwriter::kAudio)) continue;
    const auto from = bytes.begin() + static_cast<long>(r.offset + 24);
    out.push_back({picture ? 0 : 1, r.kind == recwriter::kKeyFrame, r.timestampMs - first,
                   {from, from + static_cast<long>(r.declaredSize)}});
  }
  return out;
}

synth::SyntheticOptions SmallRecording(synth::VideoCodec video, synth::AudioCodec audio, int rate, int channels,
                                       double seconds) {
  synth::SyntheticOptions o;
  o.video = video;
  o.audio = audio;
  o.sampleRate = rate;
  o.channels = channels;
  o.seconds = seconds;
  o.width = 160;
  o.height = 120;
  // With fps and gop equal a group of pictures lasts one second, so the default length holds two.
  o.fps = 25;
  o.gop = 25;
  // At the default rate a cycle takes exactly eight samples. ToneFrequency should find about 1000
  // and Rms about 0.354.
  o.toneHz = 1000;
  o.amplitude = 0.5;
  return o;
}

synth::Recording Write(const synth::SyntheticOptions& options, const fs::path& path) {
  std::string error;
  auto rec = synth::WriteSynthetic(options, path.string(), &error);
  // Throwing fails the test right here, so it does not go on with a recording that is not there.
  if (!rec) throw std::runtime_error("cannot write test recording " + path.string() + ": " + error);
  return *rec;
}

// A file that cannot be opened gives no bytes, the same as an empty one.
std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempFolder::TempFolder() {
  static int counter = 0;
  m_path = fs::temp_directory_path() / ("conv_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // Pids are reused, so a folder left by an earlier run that was cut short may have the same name.
  fs::remove_all(m_path);
  fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(m_path, ec);
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(m_path)) names.push_back(e.path().filename().string());
  // The file system lists entries in no fixed order; sorting lets tests compare against a fixed
  // list. Subfolders are named but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace convtest

// libx265, which makes the H.265 test recordings, keeps a few buffers to the
// end of the process and synchronises its worker threads in ways the thread
// checker cannot see; fontconfig and D-Bus, under the window tests, keep theirs
// to the end too. None of it is ours to mend.
extern "C" const char* __lsan_default_suppressions();
// The leak checker finds this function by name, hence the C linkage. Each line is a kind and a
// pattern to match in a report's stack.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\nleak:libfontconfig.so\nleak:libdbus-1.so\n";
}
extern "C" const char* __tsan_default_suppressions();
// The first entry ignores what the library does through intercepted calls, the second mutes race
// reports with the library in their stack.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libx265.so\nrace:libx265.so\n"; }
