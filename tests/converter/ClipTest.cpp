// Clips as the player exports them: spans of ordinary files copied stream by
// stream, and the export front that sends recordings through the batch job.
// Judged by ffprobe and by FFmpeg's decode of the source.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "converter/ClipCopy.h"
#include "converter/ClipExport.h"

namespace {

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

constexpr int64_t kLongWaitMs = 60'000;
constexpr double kPictureS = 0.045;       // one picture at 25 a second, and rounding
constexpr double kReorderS = 4 * 0.04 + 0.005;

// 8 s of a moving pattern at 25 pictures a second, a key frame every 25
// (every second, nowhere else), B-pictures, and a tone.
fs::path MakeSource(const TempFolder& dir, const std::string& name, const std::string& audioCodec) {
  const fs::path path = dir / name;
  const RunResult r = Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                           "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000", "-t", "8", "-c:v", "libx264", "-g",
                           "25", "-keyint_min", "25", "-sc_threshold", "0", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a",
                           audioCodec, path.string()});
  return r.status == 0 ? path : fs::path();
}

struct CopyCase {
  const char* name;
  const char* file;
  const char* audioCodec;
  int64_t fromMs, toMs;
  int64_t keyMs;       // the key frame at or before fromMs
  bool sound;          // the clip has sound
  const char* warning;  // part of the warning, or empty
};

class ClipCopyCases : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ClipCopyCases, BeginsAtTheKeyFrameBeforeTheStartAndPlays) {
  const CopyCase& c = GetParam();
  TempFolder dir;
  const fs::path src = MakeSource(dir, c.file, c.audioCodec);
  ASSERT_FALSE(src.empty());
  const fs::path dst = dir / "clip.mp4";
  std::vector<std::pair<int64_t, int64_t>> progress;
  conv::CClipCopy copy;
  const conv::ClipResult r =
      copy.Run(src.string(), dst.string(), c.fromMs, c.toMs, [&](int64_t pos, int64_t max) { progress.push_back({pos, max}); });
  ASSERT_EQ(r.status, ConvertStatus::kConverted) << r.detail;
  EXPECT_EQ(r.path, dst.string());
  EXPECT_EQ(r.startMs, c.keyMs);
  EXPECT_EQ(r.askedMs, c.fromMs);
  if (*c.warning) {
    EXPECT_NE(r.warning.find(c.warning), std::string::npos) << r.warning;
  } else {
    EXPECT_EQ(r.warning, "");
  }
  EXPECT_EQ(DecodeErrors(dst), "");
  auto probe = Probe(dst);
  EXPECT_EQ(probe["video"]["codec_name"], "h264");
  EXPECT_EQ(probe.count("audio") != 0, c.sound);
  // From the key frame to the end mark (or the file's end, at 8 s), and the
  // pictures decoded before the end that are shown after it: x264's
  // reordering delay, 4 pictures here.
  const int64_t lengthMs = std::min<int64_t>(c.toMs, 8'000) - c.keyMs;
  const double expected = double(lengthMs) / 1000.0;
  EXPECT_EQ(std::stod(probe["video"]["start_time"]), 0.0) << "time 0 is the key frame's picture";
  EXPECT_GE(std::stod(probe["format"]["duration"]), expected - kPictureS);
  EXPECT_LE(std::stod(probe["format"]["duration"]), expected + kReorderS);
  EXPECT_GE(double(r.writtenMs), double(lengthMs) - 1000.0 * kPictureS);
  EXPECT_LE(double(r.writtenMs), double(lengthMs) + 1000.0 * kReorderS);
  if (c.sound) {
    EXPECT_NEAR(std::stod(probe["audio"]["start_time"]), std::stod(probe["video"]["start_time"]), 0.05);
    EXPECT_NEAR(std::stod(probe["audio"]["duration"]), expected, 0.1);
  }
  // Its pictures are the source's, from the key frame on.
  const int first = static_cast<int>(c.keyMs / 40);
  const auto source = DecodePictures(src, first + 3);
  const auto clip = DecodePictures(dst, 3);
  ASSERT_EQ(source.size(), size_t(first + 3));
  ASSERT_EQ(clip.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(clip[size_t(i)] == source[size_t(first + i)]) << "picture " << i;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, r.writtenMs);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"clip.mp4", c.file})) << "nothing else is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipCopyCases,
    ::testing::Values(CopyCase{"Mp4InsideAGroup", "in.mp4", "aac", 2'500, 5'300, 2'000, true, ""},
                      CopyCase{"Mp4OnAKeyFrame", "in.mp4", "aac", 3'000, 4'000, 3'000, true, ""},
                      CopyCase{"Mp4FromTheStart", "in.mp4", "aac", 0, 1'500, 0, true, ""},
                      CopyCase{"Mp4PastItsEnd", "in.mp4", "aac", 6'200, 20'000, 6'000, true, ""},
                      CopyCase{"MkvWithPcmSoundLeavesItOut", "in.mkv", "pcm_s16le", 1'200, 3'000, 1'000, false,
                               "pcm_s16le"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ClipCopy, RefusesWhatItCannotWriteAndLeavesNothing) {
  TempFolder dir;
  const fs::path src = MakeSource(dir, "in.mp4", "aac");
  ASSERT_FALSE(src.empty());
  conv::CClipCopy copy;
  EXPECT_EQ(copy.Run(src.string(), (dir / "a.mp4").string(), 9'000, 12'000, {}).status,
            ConvertStatus::kOutsideRecording);
  EXPECT_EQ(copy.Run(src.string(), (dir / "a.mp4").string(), 3'000, 2'000, {}).status,
            ConvertStatus::kOutsideRecording);
  EXPECT_EQ(copy.Run((dir / "none.mp4").string(), (dir / "a.mp4").string(), 0, 1'000, {}).status,
            ConvertStatus::kCannotRead);
  const conv::ClipResult noFolder = copy.Run(src.string(), (dir / "gone" / "a.mp4").string(), 0, 1'000, {});
  EXPECT_EQ(noFolder.status, ConvertStatus::kCreateOutput);
  EXPECT_NE(noFolder.detail, "");

  // Stopped half way: nothing is left, not even the part file.
  conv::CClipCopy stopped;
  const conv::ClipResult r =
      stopped.Run(src.string(), (dir / "b.mp4").string(), 0, 8'000, [&](int64_t, int64_t) { stopped.Stop(); });
  EXPECT_EQ(r.status, ConvertStatus::kStopped);
  EXPECT_EQ(r.path, "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.mp4"}));
}

// What the player hears from an export.
struct Listener : conv::IClipListener {
  void ClipProgress(int64_t pos, int64_t max) override {
    std::lock_guard<std::mutex> g(lock);
    progress.push_back({pos, max});
  }
  void ClipFinished(const conv::ClipResult& r) override {
    std::lock_guard<std::mutex> g(lock);
    results.push_back(r);
  }
  std::mutex lock;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<conv::ClipResult> results;
};

// Both kinds of file through the export: an existing file of the clip's name
// is never replaced, the clip takes the next numbered name; a recording's
// clip is dated by the camera's time of its first picture.
TEST(ClipExport, RecordingsAndOtherFilesNeverReplaceAFile) {
  TempFolder dir;
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 10.0);
  options.startMs = 1'796'342'398'000;  // 2026-12-03 23:59:58 on the camera's clock
  Write(options, dir / "cam.avi");
  const fs::path mp4 = MakeSource(dir, "in.mp4", "aac");
  ASSERT_FALSE(mp4.empty());
  struct Case {
    fs::path src;
    int64_t fromMs, toMs, keyMs;
    const char* audio;
  } cases[] = {{dir / "cam.avi", 3'500, 6'000, 3'000, "aac"}, {mp4, 2'500, 4'000, 2'000, "aac"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.string());
    const fs::path named = dir / "clip.mp4";
    {
      std::FILE* f = std::fopen(named.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("someone's notes", f);
      std::fclose(f);
    }
    Listener listener;
    {
      conv::CClipExport exporter(listener);
      ASSERT_TRUE(exporter.Start(c.src.string(), named.string(), c.fromMs, c.toMs));
      EXPECT_FALSE(exporter.Start(c.src.string(), named.string(), c.fromMs, c.toMs)) << "one clip at a time";
      ASSERT_TRUE(exporter.WaitIdle(kLongWaitMs));
      EXPECT_FALSE(exporter.IsBusy());
    }
    ASSERT_EQ(listener.results.size(), 1u);
    const conv::ClipResult& r = listener.results[0];
    ASSERT_EQ(r.status, ConvertStatus::kConverted) << r.detail;
    EXPECT_EQ(r.path, (dir / "clip-2.mp4").string());
    EXPECT_EQ(ReadBytes(named).size(), std::string("someone's notes").size()) << "the file there is left alone";
    EXPECT_EQ(r.startMs, c.keyMs);
    EXPECT_EQ(r.askedMs, c.fromMs);
    auto probe = Probe(r.path);
    EXPECT_EQ(probe["audio"]["codec_name"], c.audio);
    EXPECT_GE(std::stod(probe["format"]["duration"]), double(c.toMs - c.keyMs) / 1000.0 - kPictureS);
    EXPECT_LE(std::stod(probe["format"]["duration"]), double(c.toMs - c.keyMs) / 1000.0 + kReorderS);
    EXPECT_EQ(DecodeErrors(r.path), "");
    EXPECT_FALSE(listener.progress.empty());
    if (c.src.extension() == ".avi") {
      EXPECT_EQ(probe["format"]["tag:creation_time"], "2026-12-04T00:00:01.000000Z") << "the camera's time of its first picture";
    }
    fs::remove(named);
    fs::remove(r.path);
  }
}

}  // namespace
