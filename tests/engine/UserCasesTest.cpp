// What people play first: a camera's recording with its pre-record buffer, a
// recording across midnight, the MP4 the converter made of a recording, and
// files and folders named in Chinese and Russian. Judged by what is seen and
// heard: every picture shown is compared with FFmpeg's own decode of the
// video the recording writer put in, and the pictures with the sound the
// null device played (a sweep, whose pitch tells where in the file it is).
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
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/FfmpegPtr.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

extern char** environ;

namespace fs = std::filesystem;
using enginetest::Player;
using enginetest::Shown;

namespace {

using enginetest::kFrameMs;
// 2026-12-15 00:00:00 UTC, the midnight after the writer's default start.
constexpr int64_t kMidnightMs = synth::kDefaultStartMs - 9 * 3'600'000LL + 86'400'000LL;

// Which picture of the decode a presented one is, or -1 when it is none of them.
int WhichPicture(const output::Presentation& shown, const enginetest::Reference& decoded) {
  const auto [index, diff] = enginetest::Identify(decoded, shown);
  return diff < 2.0 ? index : -1;  // the same picture, copied: next to no difference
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
  enginetest::Reference pictures;  // what must be shown, from the first key frame on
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

// Six seconds of the sweep with its pictures, written as a camera writes them.
Source MakeSource(const std::string& name, synth::InputOptions o, int64_t soundFromMs, bool convert) {
  Source s;
  av_log_set_level(AV_LOG_ERROR);
  const std::string dir = enginetest::TempDir();
  o.inputPath = enginetest::SweepMp4WithoutBFrames();
  o.maxSeconds = 6;
  o.elementaryVideoPath = dir + "/" + name + ".es";
  std::string error;
  const std::string rec = dir + "/" + name + ".avi";
  const auto written = synth::WriteFromInput(o, soundFromMs > 0 ? rec + ".whole" : rec, &error);
  if (!written) {
    ADD_FAILURE() << error;
    return s;
  }
  if (soundFromMs > 0 && !WithoutEarlySound(*written, soundFromMs, rec)) {
    ADD_FAILURE() << "cannot copy " << written->path;
    return s;
  }
  s.pictures = enginetest::DecodeElementaryFromFirstKeyFrame(o.elementaryVideoPath, synth::VideoCodec::H264);
  s.path = rec;
  if (convert) {
    const int status = RunProgram({MV_BIN_DIR "/trelkin-cli", "-o", dir, rec});
    EXPECT_EQ(status, 0) << "trelkin-cli on " << rec;
    s.path = dir + "/" + name + ".mp4";
  }
  return s;
}

struct SourceCase {
  const char* name;
  std::function<void(synth::InputOptions&)> shape;
  int64_t soundFromMs;  // the sound records before this time are left out
  bool convert;         // play the converter's MP4 of it
  int64_t seekMs;       // a time inside a group of pictures
};

const SourceCase kSources[] = {
    {"PreRecordBuffer", [](synth::InputOptions& o) { o.faults.leadingNonKeyFrames = 20; }, 0, false, 3500},
    {"SoundStartsLate", [](synth::InputOptions&) {}, 1000, false, 3500},
    {"AcrossMidnight", [](synth::InputOptions& o) { o.startMs = kMidnightMs - 3'000; }, 0, false, 4500},
    {"ConvertedMp4", [](synth::InputOptions&) {}, 0, true, 3500},
    {"ConvertedMp4OfAPreRecordAcrossMidnight",
     [](synth::InputOptions& o) {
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
  synth::InputOptions o;
  o.audio = synth::AudioCodec::MuLaw;
  o.sampleRate = 8000;
  o.channels = 1;
  c.shape(o);
  const Source src = MakeSource(c.name, o, c.soundFromMs, c.convert);
  ASSERT_FALSE(src.pictures.luma.empty());
  const int64_t lengthMs = static_cast<int64_t>(src.pictures.luma.size()) * kFrameMs;
  // Where each picture's content was made, against which the sweep heard with it is judged.
  const enginetest::Reference made = enginetest::DecodeReference(enginetest::SweepMp4WithoutBFrames());

  enginetest::KeptSound kept;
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
    EXPECT_LE(pictures[0].info.llTimeMs, kFrameMs);
  }

  // In sync with the sound heard once playback has settled; no sound before its own time.
  const int64_t from = platform::NowMs() + 500;
  ASSERT_TRUE(p.WaitPresented(50));
  // The first sound heard is the recording's first sound record, at its own
  // time: its time, not its place in the file, decides when it is heard.
  const enginetest::Heard heard = enginetest::Listen();
  ASSERT_GT(heard.atMs.size(), 1000u) << "no sound heard";
  std::optional<double> firstHeard;
  for (size_t i = 0; i < heard.atMs.size() && !firstHeard; i += 40) {
    if (const auto at = heard.SweepMsAt(heard.atMs[i])) firstHeard = *at - (heard.atMs[i] - heard.atMs[0]);
  }
  ASSERT_TRUE(firstHeard.has_value()) << "no sweep in the sound heard";
  EXPECT_GE(*firstHeard, static_cast<double>(c.soundFromMs) - 100) << "sound heard before the sound begins";
  const enginetest::SyncOffsets offsets = enginetest::PictureMinusHeard(p, made, from);
  EXPECT_EQ(offsets.unidentified, 0u) << "pictures that are none of the file's";
  EXPECT_GE(offsets.Count(), 10u) << "pictures presented while sound was heard";
  RecordProperty("first_heard_ms", static_cast<int>(*firstHeard));
  RecordProperty("median_offset_ms", static_cast<int>(offsets.Median()));
  EXPECT_LT(offsets.DistanceQuantile(0.5), 100.0) << "pictures apart from the sound heard with them";

  // A seek into a group of pictures shows the picture at the target.
  const size_t before = p.Pictures().size();
  // A slow machine (or a sanitizer build) may have played the short file out
  // while listening: that end is not the one awaited below.
  p.Notify().m_ended.Reset();
  ASSERT_TRUE(p.SeekWhenAccepted(c.seekMs));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  {
    const auto shown = p.Target().Presentations();
    const output::Presentation* at = enginetest::PresentationOf(shown, first);
    ASSERT_NE(at, nullptr);
    // The picture whose time is nearest the target (the earlier one of two as near).
    const int64_t expected = (c.seekMs - kFrameMs / 2 + kFrameMs - 1) / kFrameMs;
    EXPECT_EQ(WhichPicture(*at, src.pictures), expected) << "the picture shown after the seek is not the target's";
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
  EXPECT_GE(WhichPicture(shown.back(), src.pictures), static_cast<int>(src.pictures.luma.size()) - 1 - skipped)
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
