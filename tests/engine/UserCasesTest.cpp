// What people play first: a camera's recording with its pre-record buffer, a
// recording across midnight, the MP4 the converter made of a recording, and
// files and folders named in Chinese and Russian. Judged by what is seen and
// heard: every picture shown is compared with FFmpeg's own decode of the
// video the recording writer put in, and the pictures with the sound heard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/FfmpegPtr.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

extern char** environ;

namespace fs = std::filesystem;
using enginetest::Player;
using enginetest::Shown;

namespace {

constexpr int64_t kFrameMs = 40;  // 25 pictures a second
// 2026-12-15 00:00:00 UTC, the midnight after the writer's default start.
constexpr int64_t kMidnightMs = synth::kDefaultStartMs - 9 * 3'600'000LL + 86'400'000LL;

// The luma of one decoded picture.
struct Luma {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y;
};

// FFmpeg's decode of an elementary video stream, from its first key frame on:
// what a player must show, picture by picture.
std::vector<Luma> DecodeFromFirstKeyFrame(const std::string& path, synth::VideoCodec codec) {
  std::vector<Luma> out;
  // The pictures before the first key frame cannot be decoded: FFmpeg says so at length.
  av_log_set_level(AV_LOG_QUIET);
  const AVInputFormat* format = av_find_input_format(codec == synth::VideoCodec::H264 ? "h264" : "hevc");
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), format, nullptr) < 0) return out;
  ffmpeg::InputFormatPtr fmt(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams < 1) return out;
  const AVCodecParameters* par = raw->streams[0]->codecpar;
  ffmpeg::CodecContextPtr dec(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
  if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) return out;
  dec->thread_count = 1;
  if (avcodec_open2(dec.get(), nullptr, nullptr) < 0) return out;
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  bool keySeen = false;
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      keySeen = keySeen || frame->key_frame != 0;
      if (keySeen) {
        Luma l{frame->width, frame->height, {}};
        for (int row = 0; row < frame->height; ++row) {
          const uint8_t* line = frame->data[0] + static_cast<ptrdiff_t>(row) * frame->linesize[0];
          l.y.insert(l.y.end(), line, line + frame->width);
        }
        out.push_back(std::move(l));
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(raw, pkt.get()) >= 0) {
    avcodec_send_packet(dec.get(), pkt.get());
    av_packet_unref(pkt.get());
    drain();
  }
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  av_log_set_level(AV_LOG_ERROR);
  return out;
}

// Mean absolute difference of the luma of a presented picture and a decoded one.
double Difference(const output::Presentation& shown, const Luma& decoded) {
  if (shown.picture.empty() || static_cast<int>(shown.nWidth) != decoded.width ||
      static_cast<int>(shown.nHeight) != decoded.height) {
    return 255;
  }
  double sum = 0;
  for (unsigned row = 0; row < shown.nHeight; ++row)
    for (unsigned x = 0; x < shown.nWidth; ++x)
      sum += std::abs(int{shown.Luma(x, row)} - int{decoded.y[static_cast<size_t>(row) * decoded.width + x]});
  return sum / (static_cast<double>(shown.nWidth) * shown.nHeight);
}

// Which decoded picture a presented one is (the moving test pattern changes
// every picture), or -1 when it is none of them.
int WhichPicture(const output::Presentation& shown, const std::vector<Luma>& decoded) {
  int best = -1;
  double bestDiff = 2.0;  // the same picture, copied: next to no difference
  for (size_t i = 0; i < decoded.size(); ++i) {
    const double d = Difference(shown, decoded[i]);
    if (d < bestDiff) {
      bestDiff = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A recording as the writer makes it, with a copy of its video as an
// elementary stream; converted to MP4 by the converter program when asked.
struct Source {
  std::string path;
  std::vector<Luma> pictures;  // what must be shown, from the first key frame on
};

// A copy of a recording without the sound records of its first soundFromMs:
// a camera whose microphone comes in late.
bool WithoutEarlySound(const synth::Recording& rec, int64_t soundFromMs, const std::string& out) {
  std::ifstream in(rec.path, std::ios::binary);
  std::ofstream to(out, std::ios::binary);
  std::vector<char> bytes(64);
  in.read(bytes.data(), 64);
  to.write(bytes.data(), 64);
  for (const synth::RecordInfo& r : rec.records) {
    bytes.resize(24 + static_cast<size_t>(r.declaredSize));
    in.seekg(r.offset);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (r.kind == recwriter::kAudio && r.timestampMs < rec.firstHeaderMs + soundFromMs) continue;
    to.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return static_cast<bool>(in) && static_cast<bool>(to);
}

Source MakeSource(const std::string& name, synth::SyntheticOptions o, int64_t soundFromMs, bool convert) {
  Source s;
  av_log_set_level(AV_LOG_ERROR);
  const std::string dir = enginetest::TempDir();
  o.elementaryVideoPath = dir + "/" + name + ".es";
  std::string error;
  const std::string rec = dir + "/" + name + ".avi";
  const auto written = synth::WriteSynthetic(o, soundFromMs > 0 ? rec + ".whole" : rec, &error);
  if (!written) {
    ADD_FAILURE() << error;
    return s;
  }
  if (soundFromMs > 0 && !WithoutEarlySound(*written, soundFromMs, rec)) {
    ADD_FAILURE() << "cannot copy " << written->path;
    return s;
  }
  s.pictures = DecodeFromFirstKeyFrame(o.elementaryVideoPath, o.video);
  s.path = rec;
  if (convert) {
    const int status = RunProgram({MV_BIN_DIR "/trelkin-cli", "-o", dir, rec});
    EXPECT_EQ(status, 0) << "trelkin-cli on " << rec;
    s.path = dir + "/" + name + ".mp4";
  }
  return s;
}

// The median distance between a picture's time and the sound heard as it was
// presented, over the pictures presented from `fromMs` on (wall clock); how
// many there were. A median rides out the odd picture a busy machine holds
// up; a clock a second off or a sound track shifted moves them all.
std::pair<double, size_t> MedianOffset(Player& p, int64_t fromMs) {
  std::vector<double> apart;
  for (const Shown& s : p.Pictures()) {
    if (s.llPresentedAt < fromMs || !s.bHeard) continue;
    apart.push_back(std::fabs(static_cast<double>(s.info.llTimeMs - s.llHeardMs)));
  }
  if (apart.empty()) return {0.0, 0};
  std::nth_element(apart.begin(), apart.begin() + static_cast<ptrdiff_t>(apart.size() / 2), apart.end());
  return {apart[apart.size() / 2], apart.size()};
}

struct SourceCase {
  const char* name;
  std::function<void(synth::SyntheticOptions&)> shape;
  int64_t soundFromMs;  // the sound records before this time are left out
  bool convert;         // play the converter's MP4 of it
  int64_t seekMs;       // a time inside a group of pictures
};

const SourceCase kSources[] = {
    {"PreRecordBuffer", [](synth::SyntheticOptions& o) { o.faults.leadingNonKeyFrames = 20; }, 0, false, 3500},
    {"SoundStartsLate", [](synth::SyntheticOptions&) {}, 1000, false, 3500},
    {"AcrossMidnight", [](synth::SyntheticOptions& o) { o.startMs = kMidnightMs - 3'000; }, 0, false, 4500},
    {"ConvertedMp4", [](synth::SyntheticOptions&) {}, 0, true, 3500},
    {"ConvertedMp4OfAPreRecordAcrossMidnight",
     [](synth::SyntheticOptions& o) {
       o.audio = synth::AudioCodec::Aac;
       o.sampleRate = 16000;
       o.startMs = kMidnightMs - 500;
       o.faults.leadingNonKeyFrames = 20;
     },
     0, true, 2500},
};

class PlayedSource : public ::testing::TestWithParam<SourceCase> {};

// From the first whole picture at 0 to the last one, in sync with the sound;
// a seek lands on the picture it asked for; the slider's span is the file's.
TEST_P(PlayedSource, ShowsEveryWholePictureInSyncSeeksAndEnds) {
  const SourceCase& c = GetParam();
  auto o = enginetest::SmallRecording(6.0);
  c.shape(o);
  const Source src = MakeSource(c.name, o, c.soundFromMs, c.convert);
  ASSERT_FALSE(src.pictures.empty());
  const int64_t lengthMs = static_cast<int64_t>(src.pictures.size()) * kFrameMs;

  Player p;
  p.Target().SetKeepPictures(true);
  ASSERT_TRUE(p.Open(src.path));
  EXPECT_NEAR(static_cast<double>(p.Engine().GetDuration()), static_cast<double>(lengthMs), 100.0);
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(1));

  // The first picture is the first key frame, whole, at the start of the clock.
  {
    const auto shown = p.Target().Presentations();
    const auto pictures = p.Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(WhichPicture(shown[0], src.pictures), 0) << "first picture shown is not the first key frame";
    EXPECT_LT(Difference(shown[0], src.pictures[0]), 2.0);
    EXPECT_LE(pictures[0].info.llTimeMs, kFrameMs);
  }

  // In sync with the sound heard once playback has settled; no sound before its own time.
  const int64_t from = platform::NowMs() + 500;
  ASSERT_TRUE(p.WaitPresented(50));
  // The first sound heard is the recording's first sound record, at its own
  // time: its time, not its place in the file, decides when it is heard.
  for (const Shown& s : p.Pictures()) {
    if (s.llPresentedAt < 0 || !s.bHeard) continue;
    EXPECT_GE(s.llHeardMs, c.soundFromMs - 100) << "sound heard before the sound begins";
    break;
  }
  const auto [median, n] = MedianOffset(p, from);
  EXPECT_GE(n, 10u) << "pictures presented while sound was heard";
  EXPECT_LT(median, 100.0) << "pictures apart from the sound heard with them";

  // A seek into a group of pictures shows the picture at the target.
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(c.seekMs));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  EXPECT_NEAR(static_cast<double>(first.info.llTimeMs), static_cast<double>(c.seekMs), kFrameMs);
  {
    const auto shown = p.Target().Presentations();
    const auto at = std::find_if(shown.begin(), shown.end(),
                                 [&](const output::Presentation& s) { return s.llTimeMs == first.llPresentedAt; });
    ASSERT_NE(at, shown.end());
    EXPECT_EQ(WhichPicture(*at, src.pictures), first.info.llTimeMs / kFrameMs)
        << "the picture shown after the seek is not the one at its time";
  }

  // On to the end: the clock stays within the file (give or take the last
  // sound block heard out), and the last picture is the file's last.
  const int64_t duration = p.Engine().GetDuration();
  const int64_t giveUp = platform::NowMs() + 60'000;
  int64_t highest = 0;
  while (!p.Notify().m_ended.Wait(20)) {
    const int64_t pos = p.Engine().GetPosition();
    highest = std::max(highest, pos);
    ASSERT_LE(pos, duration + 200) << "the position ran past the end";
    ASSERT_LT(platform::NowMs(), giveUp) << "playback never ended";
  }
  EXPECT_GE(highest, c.seekMs);
  const auto shown = p.Target().Presentations();
  ASSERT_FALSE(shown.empty());
  // A busy machine may skip a late picture or two, the last among them.
  const int skipped = static_cast<int>(std::min<int64_t>(p.Engine().GetCounters().nPicturesDropped, 3));
  EXPECT_GE(WhichPicture(shown.back(), src.pictures), static_cast<int>(src.pictures.size()) - 1 - skipped)
      << "the last picture shown is not the file's last";
}

INSTANTIATE_TEST_SUITE_P(Sources, PlayedSource, ::testing::ValuesIn(kSources),
                         [](const auto& p) { return std::string(p.param.name); });

// Files and folders named in Chinese and Russian open and play, recordings
// and MP4s alike, and a snapshot lands in such a folder under its own name.
TEST(Names, ChineseAndCyrillicPathsPlayAndTakeSnapshots) {
  const fs::path folder = fs::path(enginetest::TempDir()) / "录像 камера";
  fs::create_directories(folder);
  const fs::path rec = folder / "前门 вход.avi";
  fs::copy_file(enginetest::RecordingMuLaw(), rec, fs::copy_options::overwrite_existing);
  const fs::path mp4 = folder / "后门 выход.mp4";
  fs::copy_file(enginetest::Mp4WithSound(), mp4, fs::copy_options::overwrite_existing);

  for (const fs::path& file : {rec, mp4}) {
    SCOPED_TRACE(file.filename().string());
    Player p;
    ASSERT_TRUE(p.Open(file.string()));
    ASSERT_TRUE(p.Engine().Play());
    ASSERT_TRUE(p.WaitPresented(5));
    const fs::path shots = folder / ("快照 снимки " + file.extension().string().substr(1));
    fs::create_directory(shots);
    const fs::path jpeg = shots / "2026_12_15-0_0_1.jpg";
    ASSERT_TRUE(p.Engine().Snapshot(jpeg.string()));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"2026_12_15-0_0_1.jpg"});
    std::ifstream f(jpeg, std::ios::binary);
    char head[2] = {};
    f.read(head, 2);
    EXPECT_EQ(static_cast<unsigned char>(head[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(head[1]), 0xD8);
    ASSERT_TRUE(p.WaitEnd());
  }
}

}  // namespace
