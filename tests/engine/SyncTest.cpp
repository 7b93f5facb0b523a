// Pictures stay with the sound being heard after every action a person takes:
// the start, a seek into the middle of a group of pictures, a run at X4 and
// back, a pause and resume. Measured on what was presented (which picture of
// the file) against the sound the null device played at that moment (where
// in the file's sweep it was).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

using enginetest::Player;
using enginetest::Shown;

namespace {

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
  // Key frames every 2 s: the seek to 9 s lands a second past its key frame.
  const std::string kind = source;
  const std::string path = kind == "Mp4"         ? enginetest::SweepMp4()
                           : kind == "Recording" ? enginetest::SweepRecording(synth::AudioCodec::MuLaw, 8000, 20)
                                                 : enginetest::SweepRecording(synth::AudioCodec::Aac, 16000, 20);
  const enginetest::Reference ref = enginetest::DecodeReference(kind == "Mp4" ? enginetest::SweepMp4()
                                                                              : enginetest::SweepMp4WithoutBFrames());
  ASSERT_GT(ref.luma.size(), 250u);
  enginetest::KeptSound kept;
  Player p;
  p.Target().SetKeepPictures(true);
  ASSERT_TRUE(p.Open(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(25));
  const int64_t from = c.act(p);
  if (HasFailure()) return;
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 50));
  const enginetest::SyncOffsets o = enginetest::PictureMinusHeard(p, ref, from);
  EXPECT_EQ(o.unidentified, 0u) << "pictures that are none of the file's";
  ASSERT_GE(o.Count(), 20u) << "pictures presented with sound heard";
  const double worst = o.DistanceQuantile(1.0);
  const double p95 = o.DistanceQuantile(0.95);
  RecordProperty("mean_offset_ms", static_cast<int>(std::lround(o.Mean())));
  RecordProperty("worst_offset_ms", static_cast<int>(std::lround(worst)));
  EXPECT_LT(std::fabs(o.Mean()), 40.0) << "mean picture minus heard sound over " << o.Count() << " pictures";
  // A picture or two held up by a loaded machine may be late (the worst is
  // only reported); a seek landing a GOP off, or a clock a second off, moves
  // them all.
  RecordProperty("p95_offset_ms", static_cast<int>(std::lround(p95)));
  EXPECT_LT(p95, 250.0) << "worst " << worst << " ms";
}

std::string CaseName(const ::testing::TestParamInfo<InSyncAfter::ParamType>& p) {
  return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param);
}

INSTANTIATE_TEST_SUITE_P(Actions, InSyncAfter,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("Mp4", "Recording", "AacRecording")),
                         CaseName);

}  // namespace
