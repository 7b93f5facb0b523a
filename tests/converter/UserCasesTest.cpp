// What people meet in their first hour with trelkin-cli: recordings with a
// pre-record buffer or across midnight, names in Chinese and Russian, and a
// folder that already holds the outputs of an earlier run. Everything is
// judged by ffprobe, by the MP4 taken apart with FFmpeg, and against what the
// recording writer says it put in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>

#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 2026-12-14 00:00:00 UTC plus a day: the midnight the recordings below pass.
constexpr int64_t kMidnightMs = synth::kDefaultStartMs - 9 * 3'600'000LL + 86'400'000LL;

// ffprobe's form of a creation time: the whole second of a UTC time in ms.
std::string CreationTime(int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
  return text;
}

struct RecordingCase {
  const char* name;
  std::function<void(synth::SyntheticOptions&)> shape;
};

// Cameras keep a few seconds before the event that started the recording,
// cut wherever their buffer began, so the file opens with pictures that
// depend on a key frame it does not hold; and a camera records on through
// midnight while its clock's time of day starts again at zero.
const RecordingCase kRecordings[] = {
    {"PreRecordBuffer", [](synth::SyntheticOptions& o) { o.faults.leadingNonKeyFrames = 20; }},
    {"PreRecordBufferHevcAac",
     [](synth::SyntheticOptions& o) {
       o.video = VideoCodec::H265;
       o.audio = AudioCodec::Aac;
       o.sampleRate = 16000;
       o.faults.leadingNonKeyFrames = 12;
     }},
    {"AcrossMidnight", [](synth::SyntheticOptions& o) { o.startMs = kMidnightMs - 2'000; }},
    // The buffer ends and the first key frame comes after midnight.
    {"PreRecordBufferAcrossMidnight",
     [](synth::SyntheticOptions& o) {
       o.startMs = kMidnightMs - 500;
       o.faults.leadingNonKeyFrames = 20;
     }},
};

class ConvertedRecording : public ::testing::TestWithParam<RecordingCase> {};

// The MP4 begins at the recording's first key frame, holds every picture from
// there in order with no jump, lasts as long as the recording from that key
// frame on, keeps its sound beside the pictures and its date.
TEST_P(ConvertedRecording, StartsAtTheFirstKeyFrameAndLastsAsLongAsTheRecording) {
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 6.0);
  GetParam().shape(o);
  TempFolder dir;
  const synth::Recording rec = Write(o, dir / "cam.avi");
  ASSERT_GE(rec.firstKeyMs, rec.firstVideoMs);

  const RunResult r = Cli({"-o", (dir / "out").string(), (dir / "cam.avi").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path mp4 = dir / "out" / "cam.mp4";
  EXPECT_EQ(DecodeErrors(mp4), "");

  const VideoTrack track = ReadVideoTrack(mp4);
  ASSERT_FALSE(track.keys.empty());
  EXPECT_TRUE(track.keys[0]) << "the MP4 must begin with a key frame";
  EXPECT_EQ(track.ptsMs[0], 0);
  EXPECT_EQ(static_cast<int64_t>(track.samples.size()), rec.videoRecords - o.faults.leadingNonKeyFrames)
      << "every picture from the first key frame on, none before it";
  int64_t widest = 0;
  for (size_t i = 1; i < track.ptsMs.size(); ++i) widest = std::max(widest, track.ptsMs[i] - track.ptsMs[i - 1]);
  EXPECT_LE(widest, 80) << "a jump in the pictures' times";

  const double seconds = static_cast<double>(rec.lastVideoMs - rec.firstKeyMs) / 1000.0 + 1.0 / o.fps;
  auto probe = Probe(mp4);
  EXPECT_NEAR(std::stod(probe["video"]["duration"]), seconds, 0.05);
  EXPECT_NEAR(std::stod(probe["format"]["duration"]), seconds, 0.1);
  ASSERT_FALSE(probe["audio"]["duration"].empty()) << "no sound";
  EXPECT_NEAR(std::stod(probe["audio"]["duration"]), seconds, 0.1);
  EXPECT_EQ(probe["format"]["tag:creation_time"], CreationTime(rec.firstKeyMs)) << "the first key frame's time";
  // The length the user is told is the MP4's.
  const size_t at = r.out.find("cam.mp4 (");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_NEAR(std::stod(r.out.substr(at + 9)), seconds, 0.1) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cameras, ConvertedRecording, ::testing::ValuesIn(kRecordings),
                         [](const auto& p) { return std::string(p.param.name); });

// Chinese and Russian names, of the recordings and of the folders on both
// sides, come out as they went in: the MP4s are named after their recordings
// in the folder asked for, a second recording of the same name gets its own
// MP4, and the lines the user reads show the names whole.
TEST(CliNames, ChineseAndCyrillicFilesAndFoldersConvertUnderTheirOwnNames) {
  TempFolder dir;
  const std::string name = "前门 вход";
  const fs::path first = dir / "录像 2026" / (name + ".avi");
  const fs::path second = dir / "Камера 2" / (name + ".avi");
  const fs::path out = dir / "导出" / "экспорт";  // made by the run
  fs::create_directories(first.parent_path());
  fs::create_directories(second.parent_path());
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0), first);
  Write(SmallRecording(VideoCodec::H265, AudioCodec::ALaw, 8000, 1, 1.0), second);

  const RunResult r = Cli({"-o", out.string(), first.string(), second.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Probe(out / (name + ".mp4"))["video"]["codec_name"], "h264");
  EXPECT_EQ(Probe(out / (name + "-2.mp4"))["video"]["codec_name"], "hevc");
  for (const char* mp4 : {".mp4", "-2.mp4"}) EXPECT_EQ(DecodeErrors(out / (name + mp4)), "") << mp4;
  EXPECT_TRUE(Contains(r.out, "[1/2] converting " + first.string() + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, " -> " + (out / (name + ".mp4")).string() + " (")) << r.out;
  EXPECT_TRUE(Contains(r.out, " -> " + (out / (name + "-2.mp4")).string() + " (")) << r.out;

  // Relative names from a Chinese current folder land in the same places.
  const RunResult here = Cli({"-o", "导出", "录像 2026/" + name + ".avi"}, dir.Path());
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(DecodeErrors(dir / "导出" / (name + ".mp4")), "");
}

// A folder that already holds an MP4 of the same name, from an earlier run or
// from elsewhere. The earlier file is replaced only by a finished MP4 of the
// new recording (as --help says); a conversion that fails, a read-only file
// and a folder in the way leave what was there exactly as it was, each with
// one line saying why, and no temporary file is left beside it.
TEST(CliExistingOutput, AnEarlierFileIsReplacedOnlyByAFinishedMp4) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& rec)> makeInput;
    std::function<void(const fs::path& out)> makeEarlier;
    bool replaced;
    const char* reason;  // part of the one line on standard error when not replaced
  };
  const std::string earlier = "an earlier export the user keeps";
  auto earlierFile = [&](const fs::path& out) { std::ofstream(out) << earlier; };
  auto goodInput = [](const fs::path& rec) {
    Write(SmallRecording(VideoCodec::H265, AudioCodec::MuLaw, 8000, 1, 1.0), rec);
  };
  const Case cases[] = {
      {"WritableFileIsReplaced", goodInput, earlierFile, true, ""},
      {"OutputOfAnEarlierRunIsReplaced", goodInput,
       [](const fs::path& out) {
         const fs::path old = out.parent_path().parent_path() / "old.avi";
         Write(SmallRecording(VideoCodec::H264, AudioCodec::None, 8000, 1, 3.0), old);
         ASSERT_EQ(Cli({"-o", out.parent_path().string(), old.string()}).status, 0);
         fs::rename(out.parent_path() / "old.mp4", out);
         fs::remove(old);
       },
       true, ""},
      {"ReadOnlyFileIsKept", goodInput,
       [&](const fs::path& out) {
         earlierFile(out);
         fs::permissions(out, fs::perms::owner_read | fs::perms::group_read);
       },
       false, "is read-only"},
      {"FailedConversionKeepsIt",
       [](const fs::path& rec) {
         auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0);
         o.faults.noKeyFrames = true;
         Write(o, rec);
       },
       earlierFile, false, "no video key frame"},
      {"NotARecordingKeepsIt", [](const fs::path& rec) { std::ofstream(rec) << std::string(500, 'n'); }, earlierFile,
       false, "not a recording"},
      {"FolderInTheWayIsKept", goodInput,
       [&](const fs::path& out) {
         fs::create_directory(out);
         std::ofstream(out / "inside.txt") << earlier;
       },
       false, "cannot create the output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::create_directory(dir / "out");
    const fs::path out = dir / "out" / "cam.mp4";
    c.makeEarlier(out);
    if (HasFatalFailure()) return;
    const bool wasFolder = fs::is_directory(out);
    const auto before = wasFolder ? std::vector<uint8_t>{} : ReadBytes(out);
    c.makeInput(dir / "cam.avi");

    const RunResult r = Cli({"-o", (dir / "out").string(), (dir / "cam.avi").string()});
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"cam.avi", "out"}));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"cam.mp4"}) << "nothing beside it: no NAME-2, no temporary file";
    if (c.replaced) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Probe(out)["video"]["codec_name"], "hevc") << "the new recording's MP4";
      EXPECT_NEAR(std::stod(Probe(out)["format"]["duration"]), 1.0, 0.1);
      EXPECT_EQ(DecodeErrors(out), "");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "cam.avi")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
    if (wasFolder) {
      EXPECT_TRUE(fs::is_directory(out));
      EXPECT_EQ(ReadBytes(out / "inside.txt"), std::vector<uint8_t>(earlier.begin(), earlier.end()));
    } else {
      EXPECT_EQ(ReadBytes(out), before) << "the earlier file was touched";
    }
  }
}

}  // namespace
