#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

const std::string kCli = std::string(MV_BIN_DIR) + "/trelkin-cli";

RunResult Cli(std::vector<std::string> args, const fs::path& cwd = {}) {
  args.insert(args.begin(), kCli);
  return Run(args, cwd);
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits (generously) until a condition holds.
bool WaitFor(const std::function<bool()>& condition) {
  const int64_t end = platform::NowMs() + 120'000;
  while (!condition()) {
    if (platform::NowMs() > end) return false;
    platform::SleepMs(5);
  }
  return true;
}

TEST(Cli, HelpAndUsageErrors) {
  const RunResult help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "usage: trelkin-cli [-o DIR] [-j N] FILE..."));
  EXPECT_TRUE(Contains(help.out, "Exit status"));

  const std::vector<std::vector<std::string>> bad = {{},          {"-x", "a.avi"},     {"-o"},
                                                     {"-o", "/tmp"}, {"--output="},      {"-j", "0", "a.avi"},
                                                     {"-j"},      {"-jtwo", "a.avi"},  {"--jobs=-1", "a.avi"}};
  for (const auto& args : bad) {
    const RunResult r = Cli(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_TRUE(Contains(r.err, "trelkin-cli: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "--help")) << r.err;
  }
}

TEST(Cli, ConvertsIntoTheFolderOrTheCurrentDirectory) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::ALaw), dir / "a.avi");
  Write(SmallRecording(VideoCodec::H265, AudioCodec::Aac, 16000, 2), dir / "B.AVI");
  fs::create_directory(dir / "out");

  const RunResult r = Cli({"-o", (dir / "out").string(), (dir / "a.avi").string(), (dir / "B.AVI").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), 2u) << r.out;  // one line per file, no progress bar off a terminal
  EXPECT_FALSE(Contains(r.out, "\r"));
  EXPECT_EQ(DecodeErrors(dir / "out" / "a.mp4"), "");
  EXPECT_EQ(DecodeErrors(dir / "out" / "B.MP4"), "");

  const RunResult here = Cli({"a.avi"}, dir.Path());
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(DecodeErrors(dir / "a.mp4"), "");
}

// Two recordings of the same name from different folders: the second gets
// its own MP4 beside the first, and the line for it says why.
TEST(Cli, SameNamesFromTwoFoldersGetTwoOutputs) {
  TempFolder dir;
  for (const char* sub : {"d1", "d2", "out"}) fs::create_directory(dir / sub);
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / "d1" / "cam.avi");
  Write(SmallRecording(VideoCodec::H265, AudioCodec::None), dir / "d2" / "cam.avi");

  const RunResult r =
      Cli({"-o", (dir / "out").string(), (dir / "d1" / "cam.avi").string(), (dir / "d2" / "cam.avi").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Probe(dir / "out" / "cam.mp4")["video"]["codec_name"], "h264");
  EXPECT_EQ(Probe(dir / "out" / "cam-2.mp4")["video"]["codec_name"], "hevc");
  EXPECT_TRUE(Contains(r.out, "cam-2.mp4")) << r.out;
  EXPECT_TRUE(Contains(r.out, "written earlier")) << r.out;
}

// Names that are not UTF-8 (Latin-1 from an old camera or share) keep their
// bytes from the command line to the file system, for input and output.
TEST(Cli, NamesThatAreNotUtf8KeepTheirBytes) {
  TempFolder dir;
  const std::string name = "cam\xE9ra\xFF";  // Latin-1 e-acute and a byte no encoding uses alone
  fs::create_directory(dir / ("out\xE9"));
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / (name + ".avi"));

  const RunResult r = Cli({"-o", (dir / "out\xE9").string(), (dir / (name + ".avi")).string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DecodeErrors(dir / "out\xE9" / (name + ".mp4")), "");
  EXPECT_EQ(StreamCount(dir / "out\xE9" / (name + ".mp4")), 2);
}

// Each bad file gets one line on standard error naming it and the reason;
// the good ones are still converted, and the exit status says not all were.
TEST(Cli, BadInputGetsOneClearLineEach) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const TempFolder&)> setup;  // the arguments before the good file
    const char* file;    // names the failing file in the message
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"not a recording",
       [](const TempFolder& d) {
         std::ofstream(d / "notes.avi") << std::string(500, 'n');
         return std::vector<std::string>{(d / "notes.avi").string()};
       },
       "notes.avi", "not a recording"},
      {"cut recording",
       [](const TempFolder& d) {
         auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0);
         o.faults.cutLastPayload = true;
         Write(o, d / "cut.avi");
         return std::vector<std::string>{(d / "cut.avi").string()};
       },
       "cut.avi", "cut short"},
      {"same input and output",
       [](const TempFolder& d) {
         Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), d / "out" / "cam.mp4");
         return std::vector<std::string>{(d / "out" / "cam.mp4").string()};
       },
       "cam.mp4", "would overwrite its input"},
      {"no name to give the output",
       [](const TempFolder& d) {
         Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), d / "cam.rec");
         return std::vector<std::string>{(d / "cam.rec").string()};
       },
       "cam.rec", "does not end in .mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::create_directory(dir / "out");
    Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / "good.avi");
    auto args = c.setup(dir);
    const auto badInput = ReadBytes(args[0]);
    args.insert(args.begin(), {"-o", (dir / "out").string()});
    args.push_back((dir / "good.avi").string());

    const RunResult r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_TRUE(Contains(r.err, c.file)) << r.err;
    EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
    EXPECT_EQ(DecodeErrors(dir / "out" / "good.mp4"), "");
    EXPECT_EQ(ReadBytes(args[2]), badInput) << "the bad input is untouched";
  }
}

TEST(Cli, AFolderThatCannotTakeTheOutputFailsEveryFile) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / "a.avi");
  std::ofstream(dir / "plain") << "x";
  for (const fs::path& out : {dir / "missing", dir / "plain"}) {
    const RunResult r = Cli({"-o", out.string(), (dir / "a.avi").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_TRUE(Contains(r.err, "a.avi: cannot create the output " + (out / "a.mp4").string())) << r.err;
  }
}

// The batch job takes 2000 files at a time; the command line takes any number.
TEST(Cli, LongListsAreConvertedInPieces) {
  TempFolder dir;
  std::vector<std::string> args = {"-o", dir.Path().string()};
  for (int i = 0; i < 2001; ++i) args.push_back((dir / ("missing" + std::to_string(i) + ".avi")).string());
  Write(SmallRecording(VideoCodec::H264, AudioCodec::None), dir / "last.avi");
  args.push_back((dir / "last.avi").string());
  const RunResult r = Cli(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err), 2001u);
  EXPECT_TRUE(Contains(r.out, "[2002/2002]")) << r.out;
  EXPECT_EQ(DecodeErrors(dir / "last.mp4"), "");
}

// A cut recording still leaves its MP4, finished and clean.
TEST(Cli, CutRecordingLeavesAPlayableMp4) {
  TempFolder dir;
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0);
  o.faults.undefinedKind = 9;
  Write(o, dir / "cut.avi");
  const RunResult r = Cli({"-o", dir.Path().string(), (dir / "cut.avi").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "holds the first")) << r.err;
  EXPECT_EQ(DecodeErrors(dir / "cut.mp4"), "");
}

class CliInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1200.0);
    o.fast = true;
    for (const char* name : {"one.avi", "two.avi", "three.avi"}) {
      Write(o, dir / name);
      files.push_back((dir / name).string());
    }
    fs::create_directory(dir / "out");
  }
  // Starts the command line and waits until it writes its first output.
  void StartAndWaitForFirstOutput() {
    std::vector<std::string> args = {kCli, "-j", "1", "-o", (dir / "out").string()};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_TRUE(child.Start(args));
    ASSERT_TRUE(WaitFor([&] { return !fs::is_empty(dir / "out"); }));
  }
  TempFolder dir;
  std::vector<std::string> files;
  Child child;
};

TEST_F(CliInterrupt, CtrlCFinishesTheCurrentFileAndStops) {
  StartAndWaitForFirstOutput();
  child.Signal(SIGINT);
  const RunResult r = child.Wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "stopping after the current file")) << r.err;
  EXPECT_TRUE(Contains(r.err, "2 files were not converted")) << r.err;
  EXPECT_TRUE(Contains(r.out, "one.avi")) << r.out;
  EXPECT_NEAR(std::stod(Probe(dir / "out" / "one.mp4")["video"]["duration"]), 1200.0, 0.05);
  EXPECT_EQ(DecodeErrors(dir / "out" / "one.mp4"), "");
  EXPECT_EQ(dir.Names().size(), 4u);
  EXPECT_FALSE(fs::exists(dir / "out" / "two.mp4"));
}

TEST_F(CliInterrupt, SecondCtrlCStopsTheCurrentFileWithAPlayableMp4) {
  StartAndWaitForFirstOutput();
  child.Signal(SIGINT);
  ASSERT_TRUE(WaitFor([&] { return Contains(child.ErrorsSoFar(), "stopping"); }));
  child.Signal(SIGINT);
  const RunResult r = child.Wait();
  EXPECT_EQ(r.status, 1);
  // Usually the file is cut off; on a slow machine it may have been done already.
  if (Contains(r.err, "stopped before the end")) {
    EXPECT_LT(std::stod(Probe(dir / "out" / "one.mp4")["video"]["duration"]), 1200.0);
  }
  EXPECT_EQ(DecodeErrors(dir / "out" / "one.mp4"), "");
  EXPECT_FALSE(fs::exists(dir / "out" / "two.mp4"));
}

// Several files at once: every file gets its own line or its own error, the
// outputs are the same as one at a time, and the exit status is as ever.
TEST(Cli, ParallelFilesKeepTheirOwnLinesAndOutputs) {
  TempFolder dir;
  std::vector<std::string> args = {"-j", "2", "-o", (dir / "par").string()};
  fs::create_directory(dir / "par");
  fs::create_directory(dir / "seq");
  for (int i = 1; i <= 4; ++i) {
    const auto path = dir / ("cam" + std::to_string(i) + ".avi");
    Write(SmallRecording(i % 2 ? VideoCodec::H264 : VideoCodec::H265, AudioCodec::MuLaw, 8000, 1, 1.0 + i), path);
    args.push_back(path.string());
  }
  std::ofstream(dir / "bad.avi") << std::string(200, 'x');
  args.push_back((dir / "bad.avi").string());

  const RunResult par = Cli(args);
  EXPECT_EQ(par.status, 1);
  EXPECT_EQ(Lines(par.out), 4u) << par.out;
  EXPECT_EQ(Lines(par.err), 1u) << par.err;
  EXPECT_TRUE(Contains(par.err, "bad.avi: not a recording")) << par.err;
  args[1] = "1";
  args[3] = (dir / "seq").string();
  const RunResult seq = Cli(args);
  EXPECT_EQ(seq.status, 1);
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "cam" + std::to_string(i);
    EXPECT_TRUE(Contains(par.out, "[" + std::to_string(i) + "/5] " + (dir / (name + ".avi")).string() + " -> ")) << par.out;
    EXPECT_EQ(ReadVideoTrack(dir / "par" / (name + ".mp4")).samples, ReadVideoTrack(dir / "seq" / (name + ".mp4")).samples);
    EXPECT_EQ(DecodeAudio(dir / "par" / (name + ".mp4")).planes, DecodeAudio(dir / "seq" / (name + ".mp4")).planes);
  }
}

// On a terminal: a live progress bar, redrawn in place.
TEST(Cli, DrawsAProgressBarOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the program a terminal";
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "a.avi");
  const RunResult r = convtest::Run({"/usr/bin/script", "-qec", kCli + " -o " + dir.Path().string() + " " + (dir / "a.avi").string(),
                           "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "\r\033[K")) << r.out;
  EXPECT_TRUE(Contains(r.out, "[1/1] a.avi [")) << r.out;
  EXPECT_TRUE(Contains(r.out, "a.mp4 (2.0 s)")) << r.out;

  // Two at once: one line names both, each with its share done.
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 600.0);
  o.fast = true;
  Write(o, dir / "long1.avi");
  Write(o, dir / "long2.avi");
  const RunResult two = convtest::Run({"/usr/bin/script", "-qec",
                                       kCli + " -j 2 -o " + dir.Path().string() + " " + (dir / "long1.avi").string() +
                                           " " + (dir / "long2.avi").string(),
                                       "/dev/null"});
  EXPECT_EQ(two.status, 0) << two.out << two.err;
  EXPECT_TRUE(Contains(two.out, "#1 long1.avi ")) << two.out;
  EXPECT_TRUE(Contains(two.out, "#2 long2.avi ")) << two.out;
}

}  // namespace
