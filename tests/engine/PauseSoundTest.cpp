// Pause silences the sound at once: the sound device itself is paused, so
// what was queued for it is neither heard during the pause nor lost, and
// playback goes on from the very sample where it stopped. (A device left
// running plays its queue out after Pause: up to half a second of sound the
// user did not ask for, and that sound is missing after the resume.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

namespace {

using enginetest::Player;

// Waits until the sound's play head has reached llMs; false on time-out.
bool WaitHeard(Player& p, int64_t llMs, int64_t timeoutMs = 20000) {
  const int64_t end = platform::NowMs() + timeoutMs;
  int64_t head = 0;
  while (platform::NowMs() < end) {
    if (p.Engine().GetSoundPlayHead(head) && head >= llMs) return true;
    // Woken by each presentation (25 a second), or after 50 ms at the latest.
    (void)p.Target().WaitForPresentCount(p.Presented() + 1, 50);
  }
  return false;
}

int64_t Head(Player& p) {
  int64_t head = -1;
  if (!p.Engine().GetSoundPlayHead(head)) return -1;
  return head;
}

// How much sound the device has played out since it was opened.
int64_t Heard(Player& p) {
  CSoundOut::Playback now;
  if (!p.Engine().GetSoundPlayback(now)) return -1;
  return now.llPlayedMs;
}

struct Source {
  const char* name;
  std::string (*path)();
};

std::string Mp4FiveSeconds() { return enginetest::LongMp4("h264_aac_5s_gop25.mp4", 5, 25); }

const Source kSources[] = {
    {"RecordingMuLaw", enginetest::RecordingFiveSeconds},
    {"Mp4Aac", Mp4FiveSeconds},
};

class PauseSound : public ::testing::TestWithParam<Source> {};

TEST_P(PauseSound, NothingIsHeardWhilePausedAndTheSoundGoesOnFromWhereItStopped) {
  Player p;
  ASSERT_TRUE(p.Open(GetParam().path()));
  ASSERT_TRUE(p.Engine().HasAudio());
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(WaitHeard(p, 1200)) << "sound was never heard";

  p.Engine().Pause();
  const int64_t heardAtPause = Heard(p);
  const int64_t atPause = Head(p);
  ASSERT_GE(atPause, 1200);
  // The whole of what the device may hold would have played out by now.
  platform::SleepMs(700);
  const int64_t heardLater = Heard(p);
  const int64_t later = Head(p);
  EXPECT_LE(heardLater - heardAtPause, 5) << "sound went on for " << heardLater - heardAtPause << " ms after Pause";
  const size_t shownPaused = p.Presented();

  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(WaitHeard(p, later + 600)) << "the sound did not go on after the resume";
  // The sound goes on from the sample where it stopped: its time has moved
  // on by exactly as much as has been played since, nothing of the sound
  // before the pause skipped or played twice.
  CSoundOut::Playback now;
  ASSERT_TRUE(p.Engine().GetSoundPlayback(now));
  ASSERT_TRUE(now.bHead);
  EXPECT_NEAR(static_cast<double>(now.llHeadMs - later), static_cast<double>(now.llPlayedMs - heardLater), 30.0)
      << "the sound did not go on from where it stopped";
  // And the pictures go on with it.
  ASSERT_TRUE(p.WaitPresented(shownPaused + 10));
}

INSTANTIATE_TEST_SUITE_P(Sources, PauseSound, ::testing::ValuesIn(kSources),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
