// What FFmpeg says while the converter works: nothing on the terminal below
// a warning; all of it in the debug trace when that is on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/ConvertEngine.h"
#include "converter/FfmpegLog.h"
#include "platform/Trace.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;

namespace {

// Everything written to standard error while f runs.
template <class F>
std::string StandardError(F f) {
  TempFolder dir;
  const fs::path file = dir / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  const auto bytes = ReadBytes(file);
  return {bytes.begin(), bytes.end()};
}

// The AAC encoder reports its statistics ("Qavg: ...") at the end of every
// file: noise on the terminal, a line in the trace. A warning is still shown.
TEST(FfmpegLog, QuietBelowWarningsAndAllOfItInTheTrace) {
  conv::RouteFfmpegLog();
  TempFolder dir;
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 1), dir / "cam.avi");
  const std::string said = StandardError([&] {
    CConvertEngine engine;
    ASSERT_TRUE(engine.Start((dir / "cam.avi").string(), (dir / "cam.mp4").string()));
    engine.WaitEnd(-1);
    EXPECT_EQ(engine.Status(), ConvertStatus::kConverted);
    av_log(nullptr, AV_LOG_WARNING, "a warning for the user\n");
  });
  EXPECT_NE(said.find("a warning for the user"), std::string::npos) << said;
  if (platform::TraceEnabled()) {
    EXPECT_NE(said.find("ffmpeg: [aac @ "), std::string::npos) << said;
    EXPECT_NE(said.find("Qavg"), std::string::npos) << said;
  } else {
    EXPECT_EQ(said.find("Qavg"), std::string::npos) << said;
  }
}

// The same with the trace on, in a process of its own (the trace is chosen
// when a process starts).
TEST(FfmpegLog, TraceGetsWhatFfmpegSays) {
  if (platform::TraceEnabled()) GTEST_SKIP() << "this process traces already: the test above checked it";
  ::setenv("MORVANE_TRACE", "1", 1);
  const RunResult r = convtest::Run(
      {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=FfmpegLog.QuietBelowWarningsAndAllOfItInTheTrace"});
  ::unsetenv("MORVANE_TRACE");
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
