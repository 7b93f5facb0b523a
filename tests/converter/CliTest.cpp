#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "converter/cli/CliView.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "tests/converter/TestMedia.h"
#include "tools/recwriter/RecordingWriter.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

const std::string kCli = std::string(MV_BIN_DIR) + "/trelkin-cli";

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The lines that report a converted file ("[k/n] NAME -> OUTPUT (...)").
size_t DoneLines(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find(" -> "); at != std::string::npos; at = text.find(" -> ", at + 1)) ++n;
  return n;
}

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
  EXPECT_TRUE(Contains(help.out, "usage: trelkin-cli [-o DIR] [-j N] [--faststart]")) << help.out;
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
  // Off a terminal: no progress bar, a line as each file starts and one as it is done.
  EXPECT_EQ(Lines(r.out), 4u) << r.out;
  EXPECT_EQ(DoneLines(r.out), 2u) << r.out;
  EXPECT_TRUE(Contains(r.out, "[1/2] converting " + (dir / "a.avi").string() + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "[2/2] converting " + (dir / "B.AVI").string() + "\n")) << r.out;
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
      {"same input and output",
       [](const TempFolder& d) {
         Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), d / "out" / "cam.mp4");
         return std::vector<std::string>{(d / "out" / "cam.mp4").string()};
       },
       "cam.mp4", "would overwrite its input"},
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

// Whatever a camera or a copy called the file, it converts: the last
// extension (any case) becomes .mp4, a name without one gets it, and the
// names that meet there still get an output each.
TEST(Cli, AnyNameConvertsIntoAFolderMadeForIt) {
  TempFolder dir;
  const char* names[] = {"x.Avi", "noext", "cam.rec", "cam.avi", ".hidden"};
  std::vector<std::string> args = {"-o", (dir / "new" / "sub").string()};
  for (const char* name : names) {
    Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / name);
    args.push_back((dir / name).string());
  }
  const RunResult r = Cli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* out : {"x.mp4", "noext.mp4", "cam.mp4", "cam-2.mp4", ".hidden.mp4"})
    EXPECT_EQ(DecodeErrors(dir / "new" / "sub" / out), "") << out;
}

// A folder that cannot be made is refused once, before any work.
TEST(Cli, AnOutputFolderThatCannotBeMadeIsRefusedOnce) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / "a.avi");
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / "b.avi");
  std::ofstream(dir / "plain") << "x";
  for (const fs::path& out : {dir / "plain", dir / "plain" / "sub"}) {
    const RunResult r = Cli({"-o", out.string(), (dir / "a.avi").string(), (dir / "b.avi").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_TRUE(Contains(r.err, "cannot make the output folder " + out.string())) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir.Names().size(), 3u);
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

// The seconds written right after marker ("... (2.6 s)"), or -1.
double SecondsAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + marker.size()));
}

// A cut recording still leaves its MP4, finished and clean, and its one line
// on standard error says how much the MP4 holds (what was written before the
// damage), not "the first 2.6 s of 2.6 s" as if it were whole. The good file
// after it is still converted.
TEST(Cli, CutRecordingLeavesAPlayableMp4AndSaysWhatItHolds) {
  struct Case {
    const char* name;
    std::function<void(synth::Faults&)> damage;
  };
  const Case cases[] = {
      {"undefined record half-way", [](synth::Faults& f) { f.undefinedKind = 9; }},
      {"last record's payload cut", [](synth::Faults& f) { f.cutLastPayload = true; }},
      {"last record's header cut", [](synth::Faults& f) { f.cutLastHeader = true; }},
      {"file cut in the middle", [](synth::Faults& f) { f.cutAtBytes = 20000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0);
    c.damage(o.faults);
    const auto rec = Write(o, dir / "cut.avi");
    ASSERT_TRUE(rec.otherRecords > 0 || !rec.records.back().payloadComplete) << "the recording is damaged";
    Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw), dir / "good.avi");
    const auto input = ReadBytes(dir / "cut.avi");
    // The last whole picture or sound record before the damage, by the writer's account.
    int64_t lastGoodMs = -1;
    for (const auto& record : rec.records) {
      if (!record.payloadComplete || record.kind > recwriter::kVideo) break;
      lastGoodMs = record.timestampMs;
    }
    const double written = double(lastGoodMs - rec.firstKeyMs) / 1000;
    ASSERT_GT(written, 0.2);

    const RunResult r = Cli({"-o", dir.Path().string(), (dir / "cut.avi").string(), (dir / "good.avi").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_TRUE(Contains(r.err, "cut.avi")) << r.err;
    EXPECT_TRUE(Contains(r.err, "cut short")) << r.err;
    EXPECT_FALSE(Contains(r.err, "holds the first")) << r.err;
    EXPECT_TRUE(Contains(r.err, " s before it")) << r.err;
    const double held = SecondsAfter(r.err, "cut.mp4 holds the ");
    EXPECT_NEAR(held, written, 0.1) << r.err;
    EXPECT_NEAR(std::stod(Probe(dir / "cut.mp4")["format"]["duration"]), written, 0.1);
    EXPECT_EQ(DecodeErrors(dir / "cut.mp4"), "");
    EXPECT_EQ(DecodeErrors(dir / "good.mp4"), "");
    EXPECT_EQ(ReadBytes(dir / "cut.avi"), input) << "the damaged input is untouched";
  }
}

// What a cut-short line says the MP4 holds is the MP4's length, not the time
// stamped on the last record read: a damaged stamp there (here 2^62 ms before
// the recording) made it "holds the -4611686018427385.9 s before it".
TEST(Cli, ACutShortLineGivesTheMp4sLengthWhateverTheLastStamp) {
  TempFolder dir;
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0);
  o.faults.cutLastPayload = true;
  const auto rec = Write(o, dir / "cut.avi");
  ASSERT_GE(rec.records.size(), 2u);
  const auto& last = rec.records[rec.records.size() - 2];  // the last whole one, before the cut one
  ASSERT_TRUE(last.payloadComplete);
  auto bytes = ReadBytes(dir / "cut.avi");
  const uint64_t damaged = static_cast<uint64_t>(last.timestampMs) - (uint64_t(1) << 62);
  for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(last.offset + 8 + i)] = static_cast<uint8_t>(damaged >> (8 * i));
  {
    std::ofstream out(dir / "cut.avi", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const RunResult r = Cli({"-o", dir.Path().string(), (dir / "cut.avi").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "cut short")) << r.err;
  const double length = std::stod(Probe(dir / "cut.mp4")["video"]["duration"]);
  EXPECT_NEAR(length, 2.0, 0.1);
  EXPECT_NEAR(SecondsAfter(r.err, "cut.mp4 holds the "), length, 0.1) << r.err;
}

// A header that says "no sound" over a file full of sound records: the MP4
// is silent, as the header says, but the user is told what was left out.
TEST(Cli, SoundTheHeaderDeniesIsReported) {
  TempFolder dir;
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0);
  o.faults.audioFlagCleared = true;
  Write(o, dir / "quiet.avi");
  Write(SmallRecording(VideoCodec::H264, AudioCodec::None), dir / "silent.avi");
  const RunResult r = Cli({"-o", dir.Path().string(), (dir / "quiet.avi").string(), (dir / "silent.avi").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_TRUE(Contains(r.err, "quiet.avi: warning: ")) << r.err;
  EXPECT_TRUE(Contains(r.err, " sound records")) << r.err;
  EXPECT_EQ(StreamCount(dir / "quiet.mp4"), 1);
  EXPECT_EQ(DecodeErrors(dir / "quiet.mp4"), "");
}

// A camera that starts mid-way through a group of pictures: the MP4 begins
// at the first key frame (nothing before it can be shown), the sound keeps
// its place beside the pictures, and the length reported is the MP4's.
TEST(Cli, PicturesBeforeTheFirstKeyFrameAreLeftOut) {
  TempFolder dir;
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 6.0);
  o.faults.leadingNonKeyFrames = 20;
  const auto rec = Write(o, dir / "mid.avi");
  const RunResult r = Cli({"-o", dir.Path().string(), (dir / "mid.avi").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto track = ReadVideoTrack(dir / "mid.mp4");
  ASSERT_FALSE(track.keys.empty());
  EXPECT_TRUE(track.keys[0]);
  EXPECT_EQ(track.ptsMs[0], 0);
  EXPECT_EQ(static_cast<int64_t>(track.samples.size()), rec.videoRecords - 20);
  auto probe = Probe(dir / "mid.mp4");
  const double videoLength = std::stod(probe["video"]["duration"]);
  EXPECT_NEAR(SecondsAfter(r.out, "mid.mp4 ("), videoLength, 0.1) << r.out;
  EXPECT_NEAR(std::stod(probe["audio"]["duration"]), videoLength, 0.1);
  EXPECT_EQ(DecodeErrors(dir / "mid.mp4"), "");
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
  // The file takes seconds to convert and the signals come within
  // milliseconds of its start: it is cut off, and says so.
  EXPECT_TRUE(Contains(r.err, "stopped before the end")) << r.err;
  EXPECT_LT(std::stod(Probe(dir / "out" / "one.mp4")["video"]["duration"]), 1200.0);
  EXPECT_EQ(DecodeErrors(dir / "out" / "one.mp4"), "");
  EXPECT_FALSE(fs::exists(dir / "out" / "two.mp4"));
}

// A closed terminal or a termination request stops the file being written
// at once, finishes its MP4 with what was read, says so, and leaves no
// temporary file behind.
TEST_F(CliInterrupt, HangupAndTerminateStopNowAndLeaveAFinishedMp4) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    StartAndWaitForFirstOutput();
    child.Signal(sig);
    const RunResult r = child.Wait();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "stopping now")) << r.err;
    EXPECT_FALSE(Contains(r.err, "stopping after")) << r.err;
    EXPECT_TRUE(Contains(r.err, "stopped before the end")) << r.err;
    EXPECT_LT(std::stod(Probe(dir / "out" / "one.mp4")["video"]["duration"]), 1200.0);
    EXPECT_EQ(DecodeErrors(dir / "out" / "one.mp4"), "");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"one.mp4"});
  }
}

// A reader that goes away (`| head -1`) does not end the run: every file
// is still converted and the exit status is as ever.
TEST(Cli, AClosedPipeDoesNotStopTheRun) {
  TempFolder dir;
  std::string command = "'" + kCli + "' -j 1 -o '" + (dir / "out").string() + "'";
  for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
    Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0), dir / name);
    command += " '" + (dir / name).string() + "'";
  }
  const RunResult r = convtest::Run({"/bin/bash", "-c", command + " | head -1; exit ${PIPESTATUS[0]}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), 1u) << r.out;
  for (const char* out : {"a.mp4", "b.mp4", "c.mp4"}) EXPECT_EQ(DecodeErrors(dir / "out" / out), "") << out;
}

// What the progress line shows on terminals of every width: the name before
// anything else, never half a UTF-8 character, never longer than the line.
TEST(CliView, ProgressLineKeepsTheNameAndWholeCharacters) {
  struct Case {
    int width;
    std::string name;
    std::string shown;  // what of the name must be on the line
  };
  const std::string chinese = "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\xE4\xB8\x80\xE5\x8F\xB7";  // five CJK characters
  const std::string longChinese = chinese + chinese + chinese + chinese + ".avi";
  const Case cases[] = {
      {80, "front-door.avi", "front-door.avi"},
      {40, "front-door.avi", "front-door.avi"},
      {30, "front-door.avi", "front-door.avi"},
      {40, chinese + ".avi", chinese + ".avi"},
      {40, longChinese, chinese},
      {33, longChinese, chinese.substr(0, 9)},
      {160, longChinese, longChinese},
      {120, longChinese, chinese + chinese + chinese.substr(0, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.name);
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buf, &size);
    ASSERT_NE(out, nullptr);
    {
      CCliView view(out, out, true, c.width);
      view.SetNames({"/rec/" + c.name});
      view.BeginPiece(0, 1);
      view.FileStarted(1, 1, "/rec/" + c.name, "/out/x.mp4");
      view.FileProgress(1, 61'000, 122'000);
      view.End();
    }
    std::fclose(out);
    const std::string text(buf, size);
    std::free(buf);
    ASSERT_GE(text.size(), 1u);
    EXPECT_EQ(text.back(), '\n') << "the line is ended once the run is over";
    const std::string line = text.substr(text.rfind("\033[K") + 3, text.size() - text.rfind("\033[K") - 4);
    EXPECT_LT(static_cast<int>(line.size()), c.width) << line;
    EXPECT_TRUE(Contains(line, c.shown)) << line;
    EXPECT_TRUE(Contains(line, " 50%")) << line;
    // Whole UTF-8 characters only: every lead byte has all its continuation bytes.
    for (size_t i = 0; i < line.size();) {
      const auto b = static_cast<unsigned char>(line[i]);
      const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      ASSERT_NE(len, 0u) << "a continuation byte without its lead at " << i << ": " << line;
      ASSERT_LE(i + len, line.size()) << "half a character at the end: " << line;
      for (size_t k = 1; k < len; ++k) ASSERT_EQ(static_cast<unsigned char>(line[i + k]) & 0xC0, 0x80) << line;
      i += len;
    }
  }
}

// The top-level boxes of an MP4, in file order.
std::vector<std::string> TopBoxes(const fs::path& mp4) {
  const auto bytes = ReadBytes(mp4);
  std::vector<std::string> boxes;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = (uint64_t{bytes[at]} << 24) | (uint64_t{bytes[at + 1]} << 16) | (uint64_t{bytes[at + 2]} << 8) |
                    bytes[at + 3];
    boxes.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | bytes[at + 8 + static_cast<size_t>(i)];
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// With --faststart the index comes before the media data, so a browser can
// start playing a download; without it, it follows as usual. Both play whole.
TEST(Cli, FastStartPutsTheIndexFirst) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 3.0), dir / "a.avi");
  Write(SmallRecording(VideoCodec::H265, AudioCodec::None, 8000, 1, 3.0), dir / "b.avi");
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    const fs::path out = dir / (fast ? "fast" : "plain");
    std::vector<std::string> args = {"-o", out.string(), (dir / "a.avi").string(), (dir / "b.avi").string()};
    if (fast) args.insert(args.begin(), "--faststart");
    const RunResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"a.mp4", "b.mp4"}) {
      const auto boxes = TopBoxes(out / name);
      const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
      const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
      ASSERT_NE(moov, boxes.end()) << name;
      ASSERT_NE(mdat, boxes.end()) << name;
      EXPECT_EQ(moov < mdat, fast) << name;
      EXPECT_EQ(DecodeErrors(out / name), "") << name;
      EXPECT_NEAR(std::stod(Probe(out / name)["video"]["duration"]), 3.0, 0.05) << name;
    }
  }
  EXPECT_EQ(ReadVideoTrack(dir / "fast" / "a.mp4").samples, ReadVideoTrack(dir / "plain" / "a.mp4").samples);
}

// Several files at once: every file gets its own line or its own error, the
// outputs are those of one at a time, and the exit status is as ever.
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
  EXPECT_EQ(DoneLines(par.out), 4u) << par.out;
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
    // The sound of a file alone is encoded on both cores, a stretch on each,
    // and of a file among others on one: equal to the ear, not to the bit.
    const DecodedAudio a = DecodeAudio(dir / "par" / (name + ".mp4"));
    const DecodedAudio b = DecodeAudio(dir / "seq" / (name + ".mp4"));
    ASSERT_EQ(a.planes.size(), b.planes.size());
    for (size_t p = 0; p < a.planes.size(); ++p) {
      ASSERT_EQ(a.planes[p].size(), b.planes[p].size()) << name;
      double sig = 0, err = 0;
      for (size_t k = 0; k < a.planes[p].size(); ++k) {
        sig += double(b.planes[p][k]) * b.planes[p][k];
        err += double(a.planes[p][k] - b.planes[p][k]) * (a.planes[p][k] - b.planes[p][k]);
      }
      EXPECT_GT(10 * std::log10(sig / std::max(err, 1e-20)), 30.0) << name;
    }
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
