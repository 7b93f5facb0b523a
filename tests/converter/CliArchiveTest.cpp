// Converting whole archives through the real trelkin-cli: spans of a
// recording, outputs that never replace another process's work, resumable
// batches and long input lists.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <set>

#include "converter/Outputs.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool WaitFor(const std::function<bool()>& condition) {
  const int64_t end = platform::NowMs() + 120'000;
  while (!condition()) {
    if (platform::NowMs() > end) return false;
    platform::SleepMs(5);
  }
  return true;
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A .part in the folder; with written, one the muxer has begun to write
// into, which its writer has locked by then.
bool HasPart(const fs::path& folder, bool written = false) {
  if (!fs::is_directory(folder)) return false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder))
    if (conv::IsPartName(e.path().filename().string()) && (!written || fs::file_size(e.path(), ec) > 0)) return true;
  return false;
}

// A recording long enough to be caught while it is converted.
void LongRecording(const fs::path& path, VideoCodec video = VideoCodec::H264) {
  auto o = SmallRecording(video, AudioCodec::MuLaw, 8000, 1, 1200.0);
  o.fast = true;
  Write(o, path);
}

// The finished MP4s in a folder made from a recording (by the source each names).
std::vector<std::string> OutputsOf(const fs::path& folder, const fs::path& recording) {
  std::vector<std::string> found;
  const std::string tag = conv::SourceTag(recording.string());
  for (const std::string& name : Listing(folder))
    if (conv::OutputSourceTag((folder / name).string()) == tag && DecodeErrors(folder / name).empty())
      found.push_back(name);
  return found;
}

// A recording of seconds at 25 pictures a second with a key frame every
// second, its video also written as a raw stream for FFmpeg to decode.
synth::Recording SpanRecording(const TempFolder& dir, double seconds, int64_t startMs = synth::kDefaultStartMs) {
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, seconds);
  o.startMs = startMs;
  o.elementaryVideoPath = (dir / "cam.h264").string();
  return Write(o, dir / "cam.avi");
}

// A span is converted from the key frame at or before its start, whose
// picture is the MP4's first (judged against FFmpeg's decode of the same
// video), with the sound from the same instant, both ending at its end; the
// line for the file says how much earlier than asked the MP4 begins. The
// times may be elapsed or the camera's, across midnight too.
TEST(CliSpan, ConvertsFromTheKeyFrameBeforeTheStartToTheEnd) {
  struct Case {
    const char* name;
    int64_t startMs;  // the camera time of the first record
    std::vector<std::string> span;
    int keyPicture;     // the key frame the MP4 starts at (25 pictures a second)
    double seconds;     // the MP4's length
    const char* said;   // part of the line for the file
  };
  const int64_t nearMidnight = synth::kDefaultStartMs - 9 * 3'600'000 - 2'000;  // 23:59:58
  const Case cases[] = {
      {"elapsed", synth::kDefaultStartMs, {"--from", "7.5", "--to", "0:12.2"}, 175, 5.2,
       "from 0:07, 0.5 s before 0:07.5 at the key frame there"},
      {"on a key frame", synth::kDefaultStartMs, {"--from=0:04", "--to=6"}, 100, 2.0, "from 0:04)"},
      {"camera time of day", synth::kDefaultStartMs, {"--from", "09:00:03.2", "--to", "09:00:05"}, 75, 2.0,
       "0.2 s before 0:03.2"},
      {"date and time", synth::kDefaultStartMs, {"--from", "2026-12-14T09:00:10", "--to", "2026-12-14 09:00:11.5"},
       250, 1.5, "from 0:10"},
      {"to the end", synth::kDefaultStartMs, {"--from", "13.9"}, 325, 2.0, "from 0:13"},
      {"past midnight", nearMidnight, {"--from", "00:00:01", "--to", "00:00:05"}, 75, 4.0, "from 0:03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    SpanRecording(dir, 15.0, c.startMs);
    std::vector<std::string> args = {"-o", (dir / "out").string()};
    args.insert(args.end(), c.span.begin(), c.span.end());
    args.push_back((dir / "cam.avi").string());
    const RunResult r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, c.said)) << r.out;

    const fs::path mp4 = dir / "out" / "cam.mp4";
    EXPECT_EQ(DecodeErrors(mp4), "");
    auto probe = Probe(mp4);
    EXPECT_NEAR(std::stod(probe["video"]["start_time"]), 0.0, 0.001);
    EXPECT_NEAR(std::stod(probe["video"]["duration"]), c.seconds, 0.041);
    EXPECT_EQ(probe["video"]["nb_frames"], std::to_string(static_cast<int>(c.seconds * 25 + 0.5)));
    EXPECT_NEAR(std::stod(probe["audio"]["start_time"]), 0.0, 0.001);
    EXPECT_NEAR(std::stod(probe["audio"]["duration"]), c.seconds, 0.13) << "the sound ends with the pictures";
    const DecodedAudio sound = DecodeAudio(mp4);
    EXPECT_NEAR(double(sound.Samples()) / sound.rate, c.seconds, 0.13);
    EXPECT_NEAR(ToneFrequency(sound.planes.at(0), sound.rate), 1000.0, 5.0);
    // The date of the MP4 is that of its first picture.
    EXPECT_EQ(probe["format"]["tag:creation_time"].substr(11, 8),
              c.startMs == nearMidnight ? std::string("00:00:0") + char('0' + (c.keyPicture / 25 - 2))
                                        : "09:00:" + std::string(c.keyPicture / 25 < 10 ? "0" : "") +
                                              std::to_string(c.keyPicture / 25));

    const auto wanted = DecodePictures(dir / "cam.h264", c.keyPicture + 2);
    const auto got = DecodePictures(mp4, 2);
    ASSERT_EQ(wanted.size(), static_cast<size_t>(c.keyPicture + 2));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == wanted[static_cast<size_t>(c.keyPicture)]) << "the first picture is the key frame's";
    EXPECT_TRUE(got[1] == wanted[static_cast<size_t>(c.keyPicture + 1)]);
    EXPECT_FALSE(got[0] == wanted[static_cast<size_t>(c.keyPicture - 1)]) << "the pictures tell each other apart";
  }
}

// A camera started at noon and switched off for 13 hours goes on at one in
// the morning: by the time of day that is a step back of 11 hours. Spans on
// either side of the gap, by elapsed time and by the camera's clock, begin at
// their own key frame (the time line counts the gap as it was).
TEST(CliSpan, SpansOnBothSidesOfAGapAcrossMidnight) {
  constexpr int64_t kGapMs = 13 * 3'600'000;
  struct Case {
    const char* name;
    std::vector<std::string> span;
    int keyPicture;  // of the recorded pictures, 25 a second; the gap comes after 7 s
    double seconds;  // the MP4's length
  };
  const Case cases[] = {
      {"before the gap", {"--from", "3.5", "--to", "5"}, 75, 2.0},
      {"after the gap, elapsed", {"--from", "+13:00:09.5", "--to", "+13:00:12"}, 225, 3.0},
      {"after the gap, camera time", {"--from", "01:00:09.5", "--to", "01:00:12"}, 225, 3.0},
  };
  TempFolder dir;
  auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 15.0);
  o.startMs = synth::kDefaultStartMs + 3 * 3'600'000;  // 12:00:00
  o.faults.clockJumpMs = kGapMs;
  o.faults.clockJumpAtMs = 7'000;
  o.elementaryVideoPath = (dir / "cam.h264").string();
  Write(o, dir / "cam.avi");
  const auto wanted = DecodePictures(dir / "cam.h264", 375);
  ASSERT_EQ(wanted.size(), 375u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    std::vector<std::string> args = {"-o", (dir / "out").string()};
    args.insert(args.end(), c.span.begin(), c.span.end());
    args.push_back((dir / "cam.avi").string());
    const RunResult r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path mp4 = dir / "out" / "cam.mp4";
    EXPECT_EQ(DecodeErrors(mp4), "");
    EXPECT_NEAR(std::stod(Probe(mp4)["video"]["duration"]), c.seconds, 0.041);
    const auto got = DecodePictures(mp4, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == wanted[static_cast<size_t>(c.keyPicture)]) << "the first picture is the key frame's";
  }
}

// A span outside the recording is refused with the recording's own first and
// last times; the other files of the run are converted over the same span.
TEST(CliSpan, ASpanOutsideARecordingIsRefusedWithItsTimes) {
  TempFolder dir;
  SpanRecording(dir, 4.0);
  fs::create_directory(dir / "long");
  auto o = SmallRecording(VideoCodec::H265, AudioCodec::None, 8000, 1, 12.0);
  Write(o, dir / "long" / "cam2.avi");

  const RunResult r = Cli({"-o", (dir / "out").string(), "--from", "0:08", "--to", "0:10", (dir / "cam.avi").string(),
                           (dir / "long" / "cam2.avi").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "cam.avi")) << r.err;
  EXPECT_TRUE(Contains(r.err, "runs from 0:00 to 0:03.98")) << r.err;
  EXPECT_TRUE(Contains(r.err, "camera time 2026-12-14 09:00:00 to 2026-12-14 09:00:03.98")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "cam.mp4"));
  EXPECT_NEAR(std::stod(Probe(dir / "out" / "cam2.mp4")["video"]["duration"]), 2.0, 0.041);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--from", "8 s"}, {"--to", "25:00:00"}, {"--from"}, {"--to=1:2"}}) {
    std::vector<std::string> args = bad;
    if (bad.size() > 1 || bad[0].find('=') != std::string::npos) args.push_back((dir / "cam.avi").string());
    const RunResult u = Cli(args);
    EXPECT_EQ(u.status, 2) << testing::PrintToString(bad);
    EXPECT_TRUE(Contains(u.err, "--help")) << u.err;
  }
}

// Two converters writing the same name into one folder at once keep both
// results: the one that finishes second does not replace the file that
// appeared while it was converting, but takes the next free name and says so.
TEST(CliOutputs, AFileThatAppearsWhileConvertingIsNeverReplaced) {
  TempFolder dir;
  for (const char* sub : {"d1", "d2", "out"}) fs::create_directory(dir / sub);
  LongRecording(dir / "d1" / "cam.avi");
  Write(SmallRecording(VideoCodec::H265, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "d2" / "cam.avi");

  Child first;
  ASSERT_TRUE(first.Start({std::string(MV_BIN_DIR) + "/trelkin-cli", "-o", (dir / "out").string(),
                           (dir / "d1" / "cam.avi").string()}));
  ASSERT_TRUE(WaitFor([&] { return HasPart(dir / "out"); }));
  first.Signal(SIGSTOP);  // held half way while the second one runs whole
  const RunResult second = Cli({"-o", (dir / "out").string(), (dir / "d2" / "cam.avi").string()});
  first.Signal(SIGCONT);
  const RunResult r = first.Wait();
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"cam-2.mp4", "cam.mp4"}));
  EXPECT_EQ(Probe(dir / "out" / "cam.mp4")["video"]["codec_name"], "hevc") << "the second one's MP4 stays";
  EXPECT_EQ(Probe(dir / "out" / "cam-2.mp4")["video"]["codec_name"], "h264");
  EXPECT_NEAR(std::stod(Probe(dir / "out" / "cam-2.mp4")["format"]["duration"]), 1200.0, 0.2);
  EXPECT_TRUE(Contains(r.out, "-> " + (dir / "out" / "cam-2.mp4").string())) << r.out;
  EXPECT_TRUE(Contains(r.out, "cam.mp4 appeared while converting")) << r.out;
  EXPECT_EQ(OutputsOf(dir / "out", dir / "d1" / "cam.avi"), std::vector<std::string>{"cam-2.mp4"});
  EXPECT_EQ(OutputsOf(dir / "out", dir / "d2" / "cam.avi"), std::vector<std::string>{"cam.mp4"});
}

// A run killed half way leaves a .part; a rerun with --skip-existing removes
// it (its writer is gone), leaves what was converted, says so per file and
// converts only what is missing, so every recording ends with exactly one
// finished MP4, also where two recordings share a name. An MP4 older than
// its recording is converted again.
TEST(CliResume, ARerunAfterAKillConvertsOnlyWhatIsMissing) {
  TempFolder dir;
  for (const char* sub : {"d1", "d2", "out"}) fs::create_directory(dir / sub);
  Write(SmallRecording(VideoCodec::H265, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "d2" / "cam.avi");
  LongRecording(dir / "d1" / "cam.avi");
  Write(SmallRecording(VideoCodec::H264, AudioCodec::ALaw, 8000, 1, 3.0), dir / "d2" / "other.avi");
  const std::vector<std::string> inputs = {(dir / "d2" / "cam.avi").string(), (dir / "d1" / "cam.avi").string(),
                                           (dir / "d2" / "other.avi").string()};
  std::vector<std::string> args = {"-j", "1", "-o", (dir / "out").string(), "--skip-existing"};
  args.insert(args.end(), inputs.begin(), inputs.end());

  Child killed;
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), std::string(MV_BIN_DIR) + "/trelkin-cli");
  ASSERT_TRUE(killed.Start(argv));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "out" / "cam.mp4") && HasPart(dir / "out"); }));
  killed.Signal(SIGKILL);
  killed.Wait();
  ASSERT_TRUE(HasPart(dir / "out")) << "the killed run left its .part";
  const auto firstMp4 = fs::last_write_time(dir / "out" / "cam.mp4");

  const RunResult rerun = Cli(args);
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(rerun.err, "");
  EXPECT_TRUE(Contains(rerun.out, "left by a conversion that was stopped")) << rerun.out;
  EXPECT_TRUE(Contains(rerun.out, inputs[0] + ": already converted as " + (dir / "out" / "cam.mp4").string() +
                                      ", skipped"))
      << rerun.out;
  EXPECT_EQ(fs::last_write_time(dir / "out" / "cam.mp4"), firstMp4) << "left as it was";
  EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"cam-2.mp4", "cam.mp4", "other.mp4"}));
  EXPECT_EQ(OutputsOf(dir / "out", inputs[0]), std::vector<std::string>{"cam.mp4"});
  EXPECT_EQ(OutputsOf(dir / "out", inputs[1]), std::vector<std::string>{"cam-2.mp4"});
  EXPECT_EQ(OutputsOf(dir / "out", inputs[2]), std::vector<std::string>{"other.mp4"});

  // Everything there: nothing to do. A recording newer than its MP4: converted again.
  const RunResult again = Cli(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 6) << again.out;
  EXPECT_FALSE(Contains(again.out, " -> ")) << again.out;
  fs::last_write_time(inputs[2], fs::file_time_type::clock::now() + std::chrono::seconds(5));
  const RunResult newer = Cli(args);
  EXPECT_EQ(newer.status, 0) << newer.err;
  EXPECT_TRUE(Contains(newer.out, inputs[2] + " -> " + (dir / "out" / "other.mp4").string())) << newer.out;
  EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"cam-2.mp4", "cam.mp4", "other.mp4"}));
}

// An MP4 finished early (a termination request) holds part of its recording
// and says so: a rerun with --skip-existing converts the recording again and
// replaces that MP4, as its own.
TEST(CliResume, AnMp4StoppedEarlyIsConvertedAgain) {
  TempFolder dir;
  fs::create_directory(dir / "out");
  LongRecording(dir / "cam.avi");
  Child stopped;
  ASSERT_TRUE(stopped.Start({std::string(MV_BIN_DIR) + "/trelkin-cli", "-o", (dir / "out").string(),
                             (dir / "cam.avi").string()}));
  ASSERT_TRUE(WaitFor([&] { return HasPart(dir / "out"); }));
  stopped.Signal(SIGTERM);
  const RunResult first = stopped.Wait();
  ASSERT_EQ(first.status, 1);
  ASSERT_TRUE(Contains(first.err, "stopped before the end")) << first.err;
  ASSERT_LT(std::stod(Probe(dir / "out" / "cam.mp4")["format"]["duration"]), 1199.0);

  const RunResult rerun = Cli({"--skip-existing", "-o", (dir / "out").string(), (dir / "cam.avi").string()});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_TRUE(Contains(rerun.out, " -> " + (dir / "out" / "cam.mp4").string())) << rerun.out;
  EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"cam.mp4"});
  EXPECT_NEAR(std::stod(Probe(dir / "out" / "cam.mp4")["format"]["duration"]), 1200.0, 0.2);
}

// A lock held on a .part means its writer lives: it is left alone.
TEST(CliResume, APartBeingWrittenIsLeftAlone) {
  TempFolder dir;
  fs::create_directory(dir / "out");
  LongRecording(dir / "long.avi");
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0), dir / "short.avi");
  Child writer;
  ASSERT_TRUE(writer.Start({std::string(MV_BIN_DIR) + "/trelkin-cli", "-o", (dir / "out").string(),
                            (dir / "long.avi").string()}));
  // (Stopped between making its .part and locking it, a writer would find
  // it taken for a leftover and removed, and make another.)
  ASSERT_TRUE(WaitFor([&] { return HasPart(dir / "out", true); }));
  writer.Signal(SIGSTOP);
  const RunResult other = Cli({"-o", (dir / "out").string(), (dir / "short.avi").string()});
  EXPECT_FALSE(Contains(other.out, "removed")) << other.out;
  EXPECT_TRUE(HasPart(dir / "out"));
  writer.Signal(SIGCONT);
  EXPECT_EQ(writer.Wait().status, 0);
  EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"long.mp4", "short.mp4"}));
}

// Lists of recordings for any number of files and any name: one a line, or
// NUL-separated from find -print0 on standard input.
TEST(CliLists, FilesFromAListOrStandardInput) {
  TempFolder dir;
  const std::vector<std::string> names = {"plain.avi", "with space.avi", "new\nline.avi", "caf\xE9.avi"};
  fs::create_directory(dir / "in");
  for (const std::string& name : names)
    Write(SmallRecording(VideoCodec::H264, AudioCodec::None, 8000, 1, 1.0), dir / "in" / name);

  const std::string find = "find '" + (dir / "in").string() + "' -name '*.avi' -print0";
  const RunResult r = convtest::Run({"/bin/sh", "-c", find + " | '" + std::string(MV_BIN_DIR) + "/trelkin-cli' -0 --files-from - -o '" +
                                                (dir / "nul").string() + "'"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& name : names) {
    const std::string mp4 = name.substr(0, name.size() - 4) + ".mp4";
    EXPECT_EQ(DecodeErrors(dir / "nul" / mp4), "") << mp4;
  }

  std::ofstream(dir / "list.txt") << (dir / "in" / "plain.avi").string() << "\n\n"
                                  << (dir / "in" / "with space.avi").string();  // no line end at the end
  const RunResult lines = Cli({"--files-from", (dir / "list.txt").string(), "-o", (dir / "lines").string(),
                               (dir / "in" / "caf\xE9.avi").string()});
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(Listing(dir / "lines"), (std::vector<std::string>{"caf\xE9.mp4", "plain.mp4", "with space.mp4"}));
  EXPECT_TRUE(Contains(lines.out, "[1/3] converting " + (dir / "in" / "caf\xE9.avi").string())) << lines.out;

  std::ofstream(dir / "empty.txt") << "\n";
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--files-from", (dir / "missing.txt").string()},
        {"--files-from", (dir / "empty.txt").string()}, {"--files-from"}}) {
    const RunResult u = Cli(bad);
    EXPECT_EQ(u.status, 2) << testing::PrintToString(bad);
    EXPECT_TRUE(Contains(u.err, "trelkin-cli: ")) << u.err;
  }
}

}  // namespace
