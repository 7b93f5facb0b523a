// Open, play, seek and stop the same file many times in a row: every packet
// and picture is released exactly once on every path, so nothing grows (and
// the address sanitizer build reports no leak).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

using enginetest::Player;

namespace {

int CycleCount() {
  const char* env = std::getenv("MV_ENGINE_CYCLES");
  return env != nullptr ? std::atoi(env) : 200;
}

class Cycles : public ::testing::TestWithParam<const char*> {};

TEST_P(Cycles, OpenPlaySeekStopLeavesNothingBehind) {
  const bool recording = std::string(GetParam()) == "Recording";
  const std::string path = recording ? enginetest::RecordingMuLaw() : enginetest::Mp4WithSound();
  const int n = CycleCount();
  long rssAfterWarmUp = 0;
  for (int i = 0; i < n; ++i) {
    Player p;
    ASSERT_TRUE(p.Open(path)) << "cycle " << i;
    ASSERT_TRUE(p.Engine().Play());
    ASSERT_TRUE(p.WaitPresented(2)) << "cycle " << i;
    // Different cycles stop at different points: before the seek is carried
    // out, while pictures are skipped to the key frame, after it.
    ASSERT_TRUE(p.SeekWhenAccepted(i % 2 == 0 ? 1000 : 0)) << "cycle " << i;
    platform::SleepMs((i % 4) * 150);
    p.StopAndDelete();
    if (i == n / 10) rssAfterWarmUp = enginetest::ResidentKb();
  }
  const long rssEnd = enginetest::ResidentKb();
  RecordProperty("rss_after_warm_up_kb", static_cast<int>(rssAfterWarmUp));
  RecordProperty("rss_end_kb", static_cast<int>(rssEnd));
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer keeps freed memory in quarantine, so the resident set
  // says nothing here; its leak check at exit is the test.
  GTEST_SKIP() << "resident set not comparable under the address sanitizer";
#endif
  // A picture or a packet lost per cycle would be hundreds of kB per cycle.
  EXPECT_LT(rssEnd - rssAfterWarmUp, 16 * 1024) << "resident set grew from " << rssAfterWarmUp << " kB to " << rssEnd;
}

INSTANTIATE_TEST_SUITE_P(Sources, Cycles, ::testing::Values("Recording", "Container"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
