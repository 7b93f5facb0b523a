// morvane-bench: plays the test media to the end and tells what happened.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/engine/EngineMedia.h"
#include "tools/playbench/JsonField.h"

namespace {

struct BenchRun {
  int status = -1;
  std::string out;
};

BenchRun Bench(const std::string& args) {
  BenchRun r;
  const std::string cmd = std::string(MV_BIN_DIR) + "/morvane-bench " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Field(const std::string& json, const std::string& key) {
  return playbench::JsonField(json, key, "<missing>");
}

TEST(PlayBench, PlaysARecordingToTheEnd) {
  const BenchRun r = Bench("'" + enginetest::RecordingMuLaw() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Field(r.out, "opened"), "true");
  EXPECT_EQ(Field(r.out, "kind"), "\"recording\"");
  EXPECT_EQ(Field(r.out, "pictures_decoded"), "50");
  EXPECT_EQ(Field(r.out, "pictures_presented"), "50");
  EXPECT_EQ(Field(r.out, "end_posted"), "true");
  EXPECT_EQ(Field(r.out, "end_posts"), "1");
  EXPECT_NE(Field(r.out, "first_picture_ms"), "null");
  EXPECT_NE(Field(r.out, "mean"), "<missing>");
  EXPECT_NE(Field(r.out, "cpu_s"), "<missing>");
  EXPECT_NE(Field(r.out, "peak_rss_mb"), "<missing>");
}

TEST(PlayBench, SeeksAndSnapshotsOnAContainer) {
  const std::string snap = enginetest::TempDir() + "/bench.jpg";
  const BenchRun r = Bench("--play-ms 2500 --seek 5500@800 --seek 99999@900 --snapshot '" + snap + "@600' '" +
                           enginetest::LongMp4("h264_aac_20s.mp4", 20, 25) + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Field(r.out, "kind"), "\"container\"");
  EXPECT_EQ(Field(r.out, "end_posted"), "false");
  // The first seek is taken and answered by a key frame; the second is past the end.
  const std::string seeks = Field(r.out, "seeks");
  const std::string first = seeks.substr(0, seeks.find('}') + 1);
  const std::string second = seeks.substr(seeks.find('}') + 1);
  EXPECT_EQ(Field(first, "target_ms"), "5500") << seeks;
  EXPECT_EQ(Field(first, "accepted"), "true") << seeks;
  EXPECT_NE(Field(first, "latency_ms"), "null") << seeks;
  EXPECT_EQ(Field(first, "first_picture_key"), "true") << seeks;
  EXPECT_EQ(Field(second, "target_ms"), "99999") << seeks;
  EXPECT_EQ(Field(second, "accepted"), "false") << seeks;
  EXPECT_EQ(Field(second, "latency_ms"), "null") << seeks;
  EXPECT_TRUE(std::filesystem::exists(snap));
}

TEST(PlayBench, StopsAfterPlayMsAndHonoursPauseAndSpeed) {
  const BenchRun r = Bench("--play-ms 1500 --pause 300:400 --speed x2@900 '" + enginetest::RecordingMuLaw() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Field(r.out, "end_posted"), "false");
  const int presented = std::stoi(Field(r.out, "pictures_presented"));
  EXPECT_GT(presented, 5);
  EXPECT_LT(presented, 50);
}

TEST(PlayBench, ExitsWithOneWhenTheFileDoesNotOpen) {
  BenchRun r = Bench("/nonexistent/file.mp4");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Field(r.out, "opened"), "false");
  r = Bench("'" + enginetest::Mp4WithoutSound() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Field(r.out, "opened"), "false");
}

}  // namespace
