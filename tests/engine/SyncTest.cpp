// Pictures stay with the sound being heard after every action a person takes:
// the start, a seek into the middle of a group of pictures, a run at X4 and
// back, a pause and resume. Measured on what was presented against the sound
// output's play head at that moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

using enginetest::Player;
using enginetest::Shown;

namespace {

// Key frames every 2 s: a seek to the middle of a group lands a second past its key frame.
std::string Mp4TwoSecondGops() { return enginetest::LongMp4("h264_aac_20s_gop50.mp4", 20, 50); }

std::string RecordingTwoSecondGops() {
  auto o = enginetest::SmallRecording(20.0);
  o.gop = 50;
  o.audio = synth::AudioCodec::Aac;
  o.sampleRate = 16000;
  return enginetest::Recording("rec_20s_gop50_aac.avi", o);
}

struct Offset {
  double dMean = 0;
  double dP95 = 0;  // of the distance from the heard sound
  double dWorst = 0;
  int n = 0;
};

// Picture time minus heard time over the pictures presented from `fromMs` on (wall clock).
Offset OffsetFrom(Player& p, int64_t fromMs) {
  Offset o;
  double sum = 0;
  std::vector<double> apart;
  for (const Shown& s : p.Pictures()) {
    if (s.llPresentedAt < fromMs || !s.bHeard) continue;
    const double d = static_cast<double>(s.info.llTimeMs - s.llHeardMs);
    sum += d;
    apart.push_back(std::fabs(d));
    ++o.n;
  }
  if (o.n == 0) return o;
  o.dMean = sum / o.n;
  std::sort(apart.begin(), apart.end());
  o.dP95 = apart[(apart.size() * 95) / 100];
  o.dWorst = apart.back();
  return o;
}

struct SyncCase {
  const char* name;
  // Acts, and returns the wall-clock time from which the pictures must be in sync.
  std::function<int64_t(Player&)> act;
};

// Settling time the issue allows after an action, and a loaded machine's margin.
constexpr int64_t kSettleMs = 500;

const SyncCase kCases[] = {
    {"Start", [](Player&) { return platform::NowMs() + kSettleMs; }},
    {"SeekIntoAGroupOfPictures",
     [](Player& p) {
       const size_t before = p.Pictures().size();
       EXPECT_TRUE(p.SeekWhenAccepted(9000));
       Shown first;
       EXPECT_TRUE(p.WaitPictureAfterSeek(before, first));
       return first.llPresentedAt + kSettleMs;
     }},
    {"BackFromX4",
     [](Player& p) {
       p.Engine().SetSpeed(CPlayEngine::kSpeedQuadruple);
       platform::SleepMs(1000);
       p.Engine().SetSpeed(CPlayEngine::kSpeedNormal);
       return platform::NowMs() + kSettleMs;
     }},
    {"Resumed",
     [](Player& p) {
       p.Engine().Pause();
       platform::SleepMs(1000);
       EXPECT_TRUE(p.Engine().Play());
       return platform::NowMs() + kSettleMs;
     }},
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class InSyncAfter : public ::testing::TestWithParam<std::tuple<SyncCase, const char*>> {};

TEST_P(InSyncAfter, PicturesFollowTheHeardSound) {
  const auto& [c, source] = GetParam();
  Player p;
  ASSERT_TRUE(p.Open(std::string(source) == "Mp4" ? Mp4TwoSecondGops() : RecordingTwoSecondGops()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(25));
  const int64_t from = c.act(p);
  if (HasFailure()) return;
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 50));
  const Offset o = OffsetFrom(p, from);
  ASSERT_GE(o.n, 20) << "pictures presented with sound heard";
  RecordProperty("mean_offset_ms", static_cast<int>(std::lround(o.dMean)));
  RecordProperty("worst_offset_ms", static_cast<int>(std::lround(o.dWorst)));
  EXPECT_LT(std::fabs(o.dMean), 40.0) << "mean picture minus heard sound over " << o.n << " pictures";
  // A picture or two held up by a loaded machine may be late (the worst is
  // only reported); a seek landing a GOP off, or a clock a second off, moves
  // them all.
  RecordProperty("p95_offset_ms", static_cast<int>(std::lround(o.dP95)));
  EXPECT_LT(o.dP95, 250.0) << "worst " << o.dWorst << " ms";
}

INSTANTIATE_TEST_SUITE_P(Actions, InSyncAfter,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values("Mp4", "Recording")),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param);
                         });

}  // namespace
