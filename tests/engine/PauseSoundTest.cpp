// Pause silences the sound at once: the sound device itself is paused, so
// what was queued for it is neither heard during the pause nor lost, and
// playback goes on from the very sample where it stopped. (A device left
// running plays its queue out after Pause: up to half a second of sound the
// user did not ask for, and that sound is missing after the resume.)
//
// Judged by the sound the null device kept: the media's sound is a sweep,
// whose pitch tells where in the file each moment of it is, so a lost or
// repeated stretch shows whatever the output's own counters say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

namespace {

using enginetest::Heard;
using enginetest::Player;

struct Source {
  const char* name;
  std::string (*path)();
  std::string (*pictures)();  // the file whose decode the pictures shown are
};

std::string MuLawRecording() { return enginetest::SweepRecording(synth::AudioCodec::MuLaw, 8000, 20); }

const Source kSources[] = {
    {"RecordingMuLaw", MuLawRecording, enginetest::SweepMp4WithoutBFrames},
    {"Mp4Aac", enginetest::SweepMp4, enginetest::SweepMp4},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

// How long after Pause the sound may still be heard: the device's own latency.
constexpr double kTailMs = 30;

// A double tap on the space bar, a short hold, a long look at one picture.
constexpr int kPausesMs[] = {60, 250, 900};

class PauseSound : public ::testing::TestWithParam<Source> {};

TEST_P(PauseSound, NothingIsHeardWhilePausedAndTheSoundGoesOnFromWhereItStopped) {
  const enginetest::Reference ref = enginetest::DecodeReference(GetParam().pictures());
  ASSERT_GT(ref.luma.size(), 250u);
  enginetest::KeptSound kept;
  Player p;
  p.Target().SetKeepPictures(true);
  ASSERT_TRUE(p.Open(GetParam().path()));
  ASSERT_TRUE(p.Engine().HasAudio());
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(25));

  struct Pause {
    int ms;
    double pausedAt;
    double resumedAt;
  };
  std::vector<Pause> pauses;
  for (const int ms : kPausesMs) {
    // Long enough for the device to be full again since the last resume.
    ASSERT_TRUE(p.WaitPresented(p.Presented() + 15)) << "pictures stopped";
    const auto pausedAt = static_cast<double>(platform::NowMs());
    p.Engine().Pause();
    platform::SleepMs(ms);
    const auto resumedAt = static_cast<double>(platform::NowMs());
    ASSERT_TRUE(p.Engine().Play());
    pauses.push_back({ms, pausedAt, resumedAt});
  }
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 25)) << "pictures stopped after the last resume";
  // Ends the stretch being heard: the device hands over all of it.
  p.Engine().Pause();

  const Heard h = enginetest::Listen();
  ASSERT_GT(h.rate, 0) << "no sound heard";
  for (const Pause& pause : pauses) {
    SCOPED_TRACE("a pause of " + std::to_string(pause.ms) + " ms");
    // The last sample heard before the resume, and the first after it.
    const auto after = static_cast<size_t>(std::lower_bound(h.atMs.begin(), h.atMs.end(), pause.resumedAt) -
                                           h.atMs.begin());
    ASSERT_GT(after, 0u);
    ASSERT_LT(after, h.samples.size()) << "no sound heard after the resume";
    const size_t before = after - 1;
    EXPECT_LT(h.atMs[before] - pause.pausedAt, kTailMs)
        << "sound heard for " << h.atMs[before] - pause.pausedAt << " ms after Pause";
    // The null device plays what it holds at once; a loaded machine may be slow to say Play.
    EXPECT_LT(h.atMs[after] - pause.resumedAt, 500) << "the sound did not come back after the resume";
    const auto stoppedAt = h.SweepMsAt(h.atMs[before]);
    const auto wentOnAt = h.SweepMsAt(h.atMs[after]);
    ASSERT_TRUE(stoppedAt && wentOnAt) << "no sweep heard around the pause";
    // One sample apart in the file; a G.711 record (20 ms) is the shortest
    // piece that can go missing or come twice.
    EXPECT_NEAR(*wentOnAt - *stoppedAt, 1000.0 / h.rate, 10.0)
        << "the sound went on at " << *wentOnAt << " ms into the file, having stopped at " << *stoppedAt << " ms";
  }

  // And the pictures go on with the sound heard after each resume.
  const enginetest::SyncOffsets o =
      enginetest::PictureMinusHeard(p, ref, static_cast<int64_t>(pauses.front().resumedAt) + 200);
  EXPECT_EQ(o.unidentified, 0u) << "pictures that are none of the file's";
  ASSERT_GT(o.Count(), 30u) << "pictures presented while sound was heard";
  EXPECT_LT(std::fabs(o.Median()), 40.0) << "picture minus heard sound, median over " << o.Count() << " pictures";
}

INSTANTIATE_TEST_SUITE_P(Sources, PauseSound, ::testing::ValuesIn(kSources),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
