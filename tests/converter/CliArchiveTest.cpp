// Converting whole archives through the real trelkin-cli: spans of a
// recording, outputs that never replace another process's work, resumable
// batches and long input lists.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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

}  // namespace
