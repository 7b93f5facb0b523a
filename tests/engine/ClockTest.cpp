// The clock is the sound being heard: pictures are placed against the sound
// the output is playing, not against the audio frame decoded last, which runs
// ahead of it by the blocks the output still holds. Judged by the sound the
// null device played (its sweep tells where in the file it was), not by the
// output's own play head, which a fault could move together with the clock.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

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
  void SetUp() override {
    const ClockCase& c = GetParam();
    p.Target().SetKeepPictures(true);
    ASSERT_TRUE(p.Open(enginetest::SweepRecording(c.audio, c.nRate, c.nRecordMs)));
    ASSERT_TRUE(p.Engine().Play());
  }

  enginetest::KeptSound kept;
  Player p;
};

TEST_P(HeardClock, PicturesFollowTheSoundBeingHeard) {
  const enginetest::Reference ref = enginetest::DecodeReference(enginetest::SweepMp4WithoutBFrames());
  ASSERT_GT(ref.luma.size(), 250u);
  ASSERT_TRUE(p.WaitPresented(1, 30000));
  // Pictures after the first second, when the clocks have settled.
  const int64_t from = p.Pictures().front().llPresentedAt + 1000;
  ASSERT_TRUE(p.WaitPresented(100, 30000));
  const enginetest::SyncOffsets o = enginetest::PictureMinusHeard(p, ref, from);
  EXPECT_EQ(o.unidentified, 0u) << "pictures that are none of the file's";
  ASSERT_GT(o.Count(), 40u);
  // Placed against the last decoded frame, pictures ran ahead of the sound by
  // about the five blocks the output holds (200 ms and more here).
  EXPECT_LT(std::fabs(o.Mean()), 80.0) << "picture minus heard sound, mean over " << o.Count() << " pictures";
}

// The elapsed time a person reads is where the sound they hear is in the file.
class HeardPosition : public HeardClock {};

TEST_P(HeardPosition, IsWhatIsHeardNotWhatWasDecoded) {
  ASSERT_TRUE(p.WaitPresented(40, 30000));
  struct Sample {
    double atMs;
    int64_t position;
    int64_t decoded;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < 30; ++i) {
    const int64_t before = platform::NowMs();
    const auto decoded = static_cast<int64_t>(EngineProbe::DecodedPosition(p.Engine()));
    const auto position = static_cast<int64_t>(p.Engine().GetPosition());
    const int64_t after = platform::NowMs();
    samples.push_back({static_cast<double>(before + after) / 2.0, position, decoded});
    platform::SleepMs(37);
  }
  platform::SleepMs(100);  // the sound of the last sample finished playing and was kept
  const enginetest::Heard h = enginetest::Listen();
  double ahead = 0;
  double apart = 0;
  int n = 0;
  for (const Sample& s : samples) {
    const auto heard = h.SweepMsAt(s.atMs);
    if (!heard) continue;
    apart += std::fabs(static_cast<double>(s.position) - *heard);
    ahead += static_cast<double>(s.decoded) - *heard;
    ++n;
  }
  // A loaded machine lets the output run dry now and then: no sound is heard in those moments.
  ASSERT_GE(n, 10) << "samples taken while sound was heard";
  EXPECT_LT(apart / n, 25.0) << "position apart from the sound heard, mean";
  EXPECT_GT(ahead / n, 60.0) << "the decoder ahead of the sound heard, mean";
}

INSTANTIATE_TEST_SUITE_P(Sound, HeardClock,
                         ::testing::Values(ClockCase{"MuLaw40ms", synth::AudioCodec::MuLaw, 8000, 40},
                                           ClockCase{"Aac16k", synth::AudioCodec::Aac, 16000, 20}),
                         [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Sound, HeardPosition,
                         ::testing::Values(ClockCase{"MuLaw40ms", synth::AudioCodec::MuLaw, 8000, 40},
                                           ClockCase{"MuLaw20ms", synth::AudioCodec::MuLaw, 8000, 20},
                                           ClockCase{"Aac16k", synth::AudioCodec::Aac, 16000, 20}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
