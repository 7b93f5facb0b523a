// The clock is the sound being heard: pictures are placed against the sound
// output's play head, not against the audio frame decoded last, which runs
// ahead of it by the blocks the output still holds.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

using enginetest::Player;

namespace {

struct ClockCase {
  const char* name;
  synth::AudioCodec audio;
  int nRate;
  int nRecordMs;
};

class HeardClock : public ::testing::TestWithParam<ClockCase> {
 protected:
  std::string Media() {
    const ClockCase& c = GetParam();
    auto o = enginetest::SmallRecording(5.0);
    o.audio = c.audio;
    o.sampleRate = c.nRate;
    o.recordMs = c.nRecordMs;
    return enginetest::Recording(std::string("rec_clock_") + c.name + ".avi", o);
  }
};

TEST_P(HeardClock, PicturesFollowTheSoundBeingHeard) {
  Player p;
  ASSERT_TRUE(p.Open(Media()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(100, 30000));
  const auto pictures = p.Pictures();
  // Pictures after the first second, when the clocks have settled.
  double sum = 0;
  int n = 0;
  for (const auto& s : pictures) {
    if (s.llPresentedAt < 0 || !s.bHeard || s.info.llTimeMs < 1000) continue;
    sum += static_cast<double>(s.info.llTimeMs - s.llHeardMs);
    ++n;
  }
  ASSERT_GT(n, 40);
  const double mean = sum / n;
  // Placed against the last decoded frame, pictures ran ahead of the sound by
  // about the five blocks the output holds (200 ms and more here).
  EXPECT_LT(std::fabs(mean), 80.0) << "picture minus heard sound, mean over " << n << " pictures";
}

TEST_P(HeardClock, PositionIsWhatIsHeardNotWhatWasDecoded) {
  Player p;
  ASSERT_TRUE(p.Open(Media()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(40, 30000));
  double ahead = 0;
  double apart = 0;
  constexpr int kSamples = 20;
  for (int i = 0; i < kSamples; ++i) {
    int64_t head = 0;
    const uint32_t decoded = EngineProbe::DecodedPosition(p.Engine());
    const uint32_t position = p.Engine().GetPosition();
    ASSERT_TRUE(p.Engine().GetSoundPlayHead(head));
    ahead += static_cast<double>(static_cast<int64_t>(decoded) - static_cast<int64_t>(position));
    apart += std::fabs(static_cast<double>(static_cast<int64_t>(position) - head));
    platform::SleepMs(37);
  }
  EXPECT_LT(apart / kSamples, 20.0);  // the position is the play head
  EXPECT_GT(ahead / kSamples, 60.0);  // and the decoder is well ahead of it
}

INSTANTIATE_TEST_SUITE_P(Sound, HeardClock,
                         ::testing::Values(ClockCase{"MuLaw40ms", synth::AudioCodec::MuLaw, 8000, 40},
                                           ClockCase{"Aac16k", synth::AudioCodec::Aac, 16000, 20}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HeardClockAfterSeek, PositionLandsNearTheTarget) {
  auto o = enginetest::SmallRecording(5.0);
  o.audio = synth::AudioCodec::Aac;
  o.sampleRate = 16000;
  const std::string path = enginetest::Recording("rec_clock_Aac16k.avi", o);
  Player p;
  ASSERT_TRUE(p.Open(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(60, 30000));  // well past 2 s
  ASSERT_TRUE(p.SeekWhenAccepted(1000));
  const int64_t end = platform::NowMs() + 20000;
  while (p.Engine().GetCounters().nSeeksPerformed == 0) {
    ASSERT_LT(platform::NowMs(), end);
    platform::SleepMs(5);
  }
  // From the seek on, the clock never shows the old position again.
  for (int i = 0; i < 50; ++i) {
    const uint32_t position = p.Engine().GetPosition();
    EXPECT_LT(position, 2000u) << "sample " << i;
    platform::SleepMs(10);
  }
}

}  // namespace
