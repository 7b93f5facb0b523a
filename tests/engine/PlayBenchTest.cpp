// morvane-bench: plays the test media and tells what happened, phase by phase.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/EngineMedia.h"
#include "tools/playbench/JsonField.h"
#include "tools/playbench/PlayLog.h"

namespace {

using playbench::Action;
using playbench::ActionTaken;
using playbench::PictureShown;

struct BenchRun {
  int status = -1;
  std::string out;
  std::string err;
};

BenchRun Bench(const std::string& args) {
  BenchRun r;
  const std::string errFile = enginetest::TempDir() + "/bench.err";
  const std::string cmd = std::string(MV_BIN_DIR) + "/morvane-bench " + args + " 2>'" + errFile + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (FILE* e = std::fopen(errFile.c_str(), "r")) {
    while ((n = fread(buf.data(), 1, buf.size(), e)) > 0) r.err.append(buf.data(), n);
    std::fclose(e);
  }
  return r;
}

std::string Field(const std::string& json, const std::string& key) {
  return playbench::JsonField(json, key, "<missing>");
}

double Number(const std::string& json, const std::string& key) {
  const std::string v = Field(json, key);
  try {
    return std::stod(v);
  } catch (...) {
    ADD_FAILURE() << key << " is not a number: " << v;
    return -1;
  }
}

// ---- The figures, worked out from a record made by hand ----

// Pictures every 40 ms presented from `from` to before `to`, each `offset` ms
// ahead of the sound heard; picture times start at `pictureFrom` and go on by
// `pictureStep`.
std::vector<PictureShown> Pictures(int64_t from, int64_t to, int64_t pictureFrom, int64_t offset,
                                   bool firstAfterSeek = false, int64_t pictureStep = 40) {
  std::vector<PictureShown> v;
  for (int64_t t = from, pic = pictureFrom; t < to; t += 40, pic += pictureStep) {
    PictureShown p;
    p.llAtMs = t;
    p.llPictureMs = pic;
    p.bKey = t == from;
    p.bFirstAfterSeek = firstAfterSeek && t == from;
    p.bHeard = true;
    p.llHeardMs = pic - offset;
    v.push_back(p);
  }
  return v;
}

std::vector<PictureShown> Join(std::initializer_list<std::vector<PictureShown>> runs) {
  std::vector<PictureShown> all;
  for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
  return all;
}

struct PhaseWant {
  Action after;
  int64_t firstPicture;  // -1: none
  std::optional<double> mean;  // signed; none: not measured
  size_t pictures;
};

struct SummaryCase {
  const char* name;
  std::vector<ActionTaken> actions;
  std::vector<PictureShown> shown;
  std::vector<PhaseWant> phases;
  int64_t dropped;
};

TEST(PlayLog, PhasesOffsetsAndLostPictures) {
  const ActionTaken open{Action::Open, 0, true, true};
  const std::vector<SummaryCase> cases = {
      // The first 300 ms after the first picture settle and are left out: the
      // 500 ms offset there would otherwise show in the mean.
      {"settling pictures are not measured",
       {open},
       Join({Pictures(100, 400, 0, 500), Pictures(400, 1000, 320, 10)}),
       {{Action::Open, 100, 10, 15}},
       0},
      // Old pictures still shown after the seek is asked for belong to no
      // phase's start; the seek is answered by the picture marked for it.
      {"a seek starts its phase at its own first picture",
       {open, {Action::Seek, 1000, true, true}},
       Join({Pictures(100, 1100, 0, 0), Pictures(1200, 2000, 2000, -30, true)}),
       {{Action::Open, 100, 0, 15}, {Action::Seek, 1200, -30, 12}},
       0},
      {"a refused seek changes nothing",
       {open, {Action::Seek, 1000, true, false}},
       Pictures(100, 2000, 0, 20),
       {{Action::Open, 100, 20, 40}},
       0},
      // Fast play is not measured; back at normal speed it is, after settling.
      {"speed phases are measured at normal speed only",
       {open, {Action::Speed, 1000, false, true}, {Action::Speed, 2000, true, true}},
       Join({Pictures(100, 1000, 0, 0), Pictures(1000, 2000, 900, 400), Pictures(2000, 3000, 4900, 15)}),
       {{Action::Open, 100, 0, 15}, {Action::Speed, 1000, std::nullopt, 0}, {Action::Speed, 2000, 15, 17}},
       0},
      // A pause ends the measuring; a picture shown while paused does not count.
      {"a pause ends a phase's measuring, the resume starts the next",
       {open, {Action::Pause, 1000, true, true}, {Action::Resume, 2000, true, true}},
       Join({Pictures(100, 1000, 0, 0), Pictures(1500, 1501, 900, 900), Pictures(2100, 2900, 940, 25)}),
       {{Action::Open, 100, 0, 15}, {Action::Resume, 2100, 25, 12}},
       0},
      {"a phase without pictures has no first picture and no offset",
       {open, {Action::Seek, 1000, true, true}},
       Pictures(100, 1000, 0, 0),
       {{Action::Open, 100, 0, 15}, {Action::Seek, -1, std::nullopt, 0}},
       0},
      // Three pictures missing in the middle are lost; a jump in the source's
      // clock of 20 s and the step across a seek are not.
      {"holes in the picture times are lost pictures",
       {open, {Action::Seek, 3000, true, true}},
       Join({Pictures(100, 1000, 0, 0), Pictures(1160, 2000, 1040, 0), Pictures(2000, 2800, 21900, 0),
             Pictures(3100, 3500, 500, 0, true)}),
       {{Action::Open, 100, 0, 56}, {Action::Seek, 3100, 0, 2}},
       3},
      // Every other picture shown: on purpose faster than normal speed, lost
      // at a slower one (12 steps of two pictures there). The faster seconds
      // last long enough to be most of the run: they do not make the period.
      {"pictures left out faster than normal are not lost pictures",
       {open, {Action::Speed, 1000, false, true, true}, {Action::Speed, 5000, false, true, false}},
       Join({Pictures(100, 1000, 0, 0), Pictures(1000, 5000, 900, 0, false, 80),
             Pictures(5000, 5500, 9000, 0, false, 80)}),
       {{Action::Open, 100, 0, 15}, {Action::Speed, 1000, std::nullopt, 0}, {Action::Speed, 5000, std::nullopt, 0}},
       12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const playbench::Summary s = playbench::Summarise(c.actions, c.shown);
    ASSERT_EQ(s.phases.size(), c.phases.size());
    size_t total = 0;
    for (size_t i = 0; i < c.phases.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& got = s.phases[i];
      const auto& want = c.phases[i];
      EXPECT_EQ(got.after, want.after);
      EXPECT_EQ(got.llFirstPictureMs, want.firstPicture);
      if (!want.mean) {
        EXPECT_FALSE(got.offset.has_value());
        continue;
      }
      ASSERT_TRUE(got.offset.has_value());
      EXPECT_DOUBLE_EQ(got.offset->mean, std::abs(*want.mean));
      EXPECT_DOUBLE_EQ(got.offset->signedMean, *want.mean);
      EXPECT_EQ(got.offset->pictures, want.pictures);
      total += got.offset->pictures;
    }
    EXPECT_EQ(s.offset ? s.offset->pictures : 0, total);
    EXPECT_EQ(s.llDropped, c.dropped);
  }
}

TEST(PlayLog, OffsetPercentiles) {
  std::vector<double> offsets;
  for (int i = 1; i <= 100; ++i) offsets.push_back(i % 2 ? i : -i);
  const auto s = playbench::Stats(offsets);
  ASSERT_TRUE(s.has_value());
  EXPECT_DOUBLE_EQ(s->mean, 50.5);
  EXPECT_DOUBLE_EQ(s->p95, 95);
  EXPECT_DOUBLE_EQ(s->max, 100);
  EXPECT_DOUBLE_EQ(s->signedMean, -0.5);
  EXPECT_FALSE(playbench::Stats({}).has_value());
}

// ---- The bench itself on real media ----

TEST(PlayBench, CommandLine) {
  const struct {
    const char* args;
    int status;
    bool usageOnStdout;
  } cases[] = {
      {"--help", 0, true},
      {"-h", 0, true},
      {"", 2, false},
      {"--frobnicate /nonexistent.avi", 2, false},
      {"--play-ms soon /nonexistent.avi", 2, false},
      {"--seek 100 /nonexistent.avi", 2, false},
      {"--speed 7@100 /nonexistent.avi", 2, false},
      {"/nonexistent-a.avi /nonexistent-b.avi", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const BenchRun r = Bench(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.find("usage:") != std::string::npos, c.usageOnStdout) << r.out;
    if (!c.usageOnStdout) {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
  }
}

TEST(PlayBench, PlaysARecordingToTheEnd) {
  const BenchRun r = Bench("'" + enginetest::RecordingMuLaw() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Field(r.out, "opened"), "true");
  EXPECT_EQ(Field(r.out, "kind"), "\"recording\"");
  EXPECT_EQ(Field(r.out, "pictures_decoded"), "50");
  // Every picture presented, or skipped by a machine too loaded to show it in time.
  EXPECT_EQ(Number(r.out, "pictures_presented") + Number(r.out, "pictures_dropped"), 50);
  EXPECT_LE(Number(r.out, "pictures_dropped"), 5);
  EXPECT_EQ(Field(r.out, "end_posted"), "true");
  EXPECT_EQ(Field(r.out, "end_posts"), "1");
  EXPECT_NE(Field(r.out, "first_picture_ms"), "null");
  EXPECT_NE(Field(r.out, "mean"), "<missing>");
  EXPECT_GE(Number(r.out, "stop_ms"), 0);
  EXPECT_GT(Number(r.out, "wakeups_per_s"), 0);
  EXPECT_GT(Number(r.out, "cpu_s"), 0);
  EXPECT_GT(Number(r.out, "peak_rss_mb"), 0);
  // Played to its end without any action: one phase, the open, measured.
  const auto phases = playbench::JsonItems(Field(r.out, "phases"));
  ASSERT_EQ(phases.size(), 1u) << r.out;
  EXPECT_EQ(Field(phases[0], "after"), "\"open\"");
  EXPECT_EQ(Field(phases[0], "at_ms"), "0");
  EXPECT_EQ(Field(Field(phases[0], "av_offset_ms"), "pictures"),
            Field(Field(r.out, "av_offset_ms"), "pictures"));
}

// Every action starts a phase at the time it was scripted; each phase is
// measured over its own stretch only, so its picture count is bounded by the
// stretch's length (one phase over the whole run would count far more).
TEST(PlayBench, PhasesFollowTheScript) {
  const int64_t playMs = 4200;
  const BenchRun r = Bench("--play-ms " + std::to_string(playMs) +
                           " --seek 500@1000 --speed x4@1800 --speed normal@2200 --pause 2800:400 '" +
                           enginetest::RecordingFiveSeconds() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Field(r.out, "end_posted"), "false") << r.out;
  const auto phases = playbench::JsonItems(Field(r.out, "phases"));
  const struct {
    const char* after;
    int64_t at;  // scripted time
    bool measured;
  } want[] = {
      {"open", 0, true}, {"seek", 1000, true}, {"speed", 1800, false}, {"speed", 2200, true}, {"resume", 3200, true},
  };
  ASSERT_EQ(phases.size(), std::size(want)) << r.out;
  for (size_t i = 0; i < phases.size(); ++i) {
    SCOPED_TRACE(phases[i]);
    EXPECT_EQ(Field(phases[i], "after"), "\"" + std::string(want[i].after) + "\"");
    const double at = Number(phases[i], "at_ms");
    EXPECT_GE(at, static_cast<double>(want[i].at));
    EXPECT_LT(at, static_cast<double>(want[i].at) + 750);
    const std::string offset = Field(phases[i], "av_offset_ms");
    if (!want[i].measured) {
      EXPECT_EQ(offset, "null");
      continue;
    }
    if (offset == "null") continue;  // the engine may not settle in so short a phase
    // At most the pictures of the phase's own stretch at 25 a second, with room
    // for an engine catching up; a whole run of plain play gives about 100.
    const double until = i + 1 < phases.size() ? Number(phases[i + 1], "at_ms") : static_cast<double>(playMs) + 750;
    const double pictures = Number(offset, "pictures");
    EXPECT_GT(pictures, 0);
    EXPECT_LE(pictures, (until - at - static_cast<double>(playbench::kSettleMs)) / 40.0 * 1.5 + 2.0);
  }
  // The resume is measured: pictures came after it.
  EXPECT_NE(Field(phases.back(), "av_offset_ms"), "null") << r.out;
  const auto seeks = playbench::JsonItems(Field(r.out, "seeks"));
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(Field(seeks[0], "accepted"), "true");
  EXPECT_NE(Field(seeks[0], "latency_ms"), "null");
}

// The pause and the speed change really reach the engine: the pictures shown
// are far from what plain play of the same time shows (about 25 a second).
TEST(PlayBench, PauseAndSpeedReachTheEngine) {
  const struct {
    const char* args;
    int minPresented, maxPresented;
  } cases[] = {
      {"--play-ms 3000 --pause 500:2000", 1, 45},  // plain play: about 75
      {"--play-ms 1500 --speed x4@200", 60, 125},  // plain play: about 37
  };
  const std::string file = enginetest::RecordingFiveSeconds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const BenchRun r = Bench(std::string(c.args) + " '" + file + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const double presented = Number(r.out, "pictures_presented");
    EXPECT_GE(presented, c.minPresented) << r.out;
    EXPECT_LE(presented, c.maxPresented) << r.out;
  }
}

TEST(PlayBench, SeeksAndSnapshotsOnAContainer) {
  const std::string snap = enginetest::TempDir() + "/bench.jpg";
  const BenchRun r = Bench("--play-ms 2500 --seek 5500@800 --seek 99999@900 --snapshot '" + snap + "@600' '" +
                           enginetest::LongMp4("h264_aac_20s.mp4", 20, 25) + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Field(r.out, "kind"), "\"container\"");
  EXPECT_EQ(Field(r.out, "end_posted"), "false");
  // The first seek is taken and answered; the second is past the end and
  // starts no phase.
  const auto seeks = playbench::JsonItems(Field(r.out, "seeks"));
  ASSERT_EQ(seeks.size(), 2u) << r.out;
  EXPECT_EQ(Field(seeks[0], "target_ms"), "5500");
  EXPECT_EQ(Field(seeks[0], "accepted"), "true");
  EXPECT_NE(Field(seeks[0], "latency_ms"), "null");
  EXPECT_NE(Field(seeks[0], "first_picture_key"), "null");
  EXPECT_EQ(Field(seeks[1], "target_ms"), "99999");
  EXPECT_EQ(Field(seeks[1], "accepted"), "false");
  EXPECT_EQ(Field(seeks[1], "latency_ms"), "null");
  const auto phases = playbench::JsonItems(Field(r.out, "phases"));
  ASSERT_EQ(phases.size(), 2u) << r.out;
  EXPECT_EQ(Field(phases[1], "after"), "\"seek\"");
  EXPECT_TRUE(std::filesystem::exists(snap));
  EXPECT_EQ(Field(playbench::JsonItems(Field(r.out, "snapshots")).at(0), "written"), "true");
}

TEST(PlayBench, ExitsWithOneWhenTheFileDoesNotOpen) {
  // A missing file, and text that only carries a video file's name.
  const std::string notMedia = enginetest::TempDir() + "/notes.mp4";
  if (FILE* f = std::fopen(notMedia.c_str(), "w")) {
    std::fputs("camera 3: lens cleaned on Monday\n", f);
    std::fclose(f);
  }
  for (const std::string& file : {std::string("/nonexistent/file.mp4"), notMedia}) {
    SCOPED_TRACE(file);
    const BenchRun r = Bench("'" + file + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Field(r.out, "opened"), "false");
    EXPECT_EQ(Field(r.out, "phases"), "[{\"after\": \"open\", \"at_ms\": 0, \"av_offset_ms\": null}]");
    EXPECT_EQ(Field(r.out, "wakeups_per_s"), "null");
  }
}

}  // namespace
