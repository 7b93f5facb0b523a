// What the player relies on when it drives an engine: Stop returns at once in
// any state, the end of playback says which engine sent it, pause and resume
// hold and release the pictures, and seeks are carried out wherever the
// reading has got to.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/Clock.h"
#include "player/output/NullSoundLog.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

using enginetest::Player;
using enginetest::Shown;
using enginetest::WaitStill;

namespace {

// Silent, 4 s of pictures, the clock jumping 20 s forward after the first 2 s.
std::string SilentWithJump() {
  auto o = enginetest::SmallRecording(4.0);
  o.audio = synth::AudioCodec::None;
  return enginetest::RecordingWithJump("rec_silent_jump20s.avi", o, 2000, 20000);
}

// A limit that tells "returns at once" from "waits out a sleep of seconds" even
// on a loaded machine; the 200 ms target itself is the bench's stop_ms.
constexpr int64_t kStopLimitMs = 1500;

struct StopCase {
  const char* name;
  std::function<std::string()> media;
  // Brings the opened engine into the state Stop is tried in.
  std::function<void(Player&)> arrange;
};

// Every state a person can stop or close the player in. Nothing may be left
// running, or released under a running thread (the sanitizer builds check
// the second part).
const StopCase kStopCases[] = {
    {"RightAfterOpen", enginetest::Mp4WithSound, [](Player&) {}},
    {"AcrossAJumpInTheClock", SilentWithJump,
     [](Player& p) {
       ASSERT_TRUE(p.Engine().Play());
       // The first picture after the jump has been shown; the threads are
       // then in the waits the jump would make long.
       ASSERT_TRUE(p.WaitPresented(51));
       platform::SleepMs(300);
     }},
    {"Paused", enginetest::RecordingFiveSeconds,
     [](Player& p) {
       ASSERT_TRUE(p.Engine().Play());
       ASSERT_TRUE(p.WaitPresented(5));
       p.Engine().Pause();
       (void)WaitStill([&] { return p.Presented(); }, 300);
     }},
    {"Stepping", enginetest::RecordingFiveSeconds,
     [](Player& p) {
       ASSERT_TRUE(p.Engine().Play());
       ASSERT_TRUE(p.WaitPresented(5));
       p.Engine().StepFrame();
       // The step's picture shown, the video thread waiting for the next step.
       (void)WaitStill([&] { return p.Presented(); }, 300);
     }},
    {"DuringASeek", enginetest::RecordingFiveSeconds,
     [](Player& p) {
       ASSERT_TRUE(p.Engine().Play());
       ASSERT_TRUE(p.WaitPresented(5));
       ASSERT_TRUE(p.SeekWhenAccepted(4000));
     }},
    {"AtTheEnd", enginetest::Mp4WithSound,
     [](Player& p) {
       ASSERT_TRUE(p.Engine().Play());
       ASSERT_TRUE(p.WaitEnd());
     }},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopInEveryState : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopInEveryState, ReturnsAtOnceAndEndsEveryThread) {
  Player p;
  ASSERT_TRUE(p.Open(GetParam().media()));
  GetParam().arrange(p);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(p.Engine().IsOpen());
  EXPECT_TRUE(p.Engine().IsRunning());
  const int ends = p.Notify().m_nEnds;
  const int64_t t0 = platform::NowMs();
  EXPECT_TRUE(p.Engine().Stop());
  EXPECT_LT(platform::NowMs() - t0, kStopLimitMs);
  EXPECT_FALSE(EngineProbe::ThreadsStarted(p.Engine()));
  EXPECT_FALSE(p.Engine().IsOpen());
  EXPECT_FALSE(p.Engine().IsRunning());
  EXPECT_FALSE(p.Engine().IsPlaying());
  // Stopped is stopped: no end of playback posted by the stop, nothing to
  // play, and the position back at the start.
  EXPECT_EQ(p.Notify().m_nEnds, ends) << "an end of playback posted by Stop";
  EXPECT_FALSE(p.Engine().Play());
  EXPECT_EQ(p.Engine().GetPosition(), 0u);
}

TEST_P(StopInEveryState, DestroyedWithoutStopReturnsAtOnce) {
  Player p;
  ASSERT_TRUE(p.Open(GetParam().media()));
  GetParam().arrange(p);
  if (HasFatalFailure()) return;
  const int64_t t0 = platform::NowMs();
  p.DeleteWithoutStop();
  EXPECT_LT(platform::NowMs() - t0, kStopLimitMs);
}

INSTANTIATE_TEST_SUITE_P(States, StopInEveryState, ::testing::ValuesIn(kStopCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Control, OpenAndRunningFollowTheSource) {
  Player p;
  EXPECT_FALSE(p.Engine().IsOpen());
  EXPECT_FALSE(p.Engine().IsRunning());
  ASSERT_TRUE(p.Open(enginetest::RecordingMuLaw()));
  EXPECT_TRUE(p.Engine().IsOpen());
  EXPECT_TRUE(p.Engine().IsRunning());
  EXPECT_FALSE(p.Engine().IsPlaying());  // opened paused
  ASSERT_TRUE(p.Engine().Play());
  EXPECT_TRUE(p.Engine().IsPlaying());
  ASSERT_TRUE(p.Engine().Stop());
  EXPECT_FALSE(p.Engine().IsOpen());
  EXPECT_FALSE(p.Engine().IsRunning());
}

TEST(Control, TheEndOfPlaybackNamesTheEngineThatSentIt) {
  // The panel replaces its engine for every file; an end still queued from the
  // engine before must be told from the end of the one playing now.
  Player first;
  Player second;
  const intptr_t a = first.Engine().Id();
  const intptr_t b = second.Engine().Id();
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  ASSERT_TRUE(first.Open(enginetest::RecordingMuLaw()));
  ASSERT_TRUE(first.Engine().Play());
  ASSERT_TRUE(first.WaitEnd());
  EXPECT_EQ(first.Notify().m_lEndParam, a);
  first.StopAndDelete();
  Player third;  // made after one was deleted: ids are never reused
  EXPECT_NE(third.Engine().Id(), a);
  EXPECT_NE(third.Engine().Id(), b);
}

TEST(Control, SilentRecordingCrossesAJumpInItsClockAtOnce) {
  Player p;
  ASSERT_TRUE(p.Open(SilentWithJump()));
  ASSERT_TRUE(p.Engine().Play());
  // 100 pictures, half of them after the jump. Waiting out the 20 s gap would
  // take far longer than this time-out.
  ASSERT_TRUE(p.WaitPlayedThrough(100, 12000))
      << p.Presented() << " pictures presented, " << p.Engine().GetCounters().nPicturesDropped << " skipped";
  EXPECT_GE(p.Engine().GetPosition(), 20000u);  // the elapsed time jumps with the clock
  ASSERT_TRUE(p.WaitEnd(12000));
}

// Pictures after a resume come at the pace of their stamps: neither rushed out
// to make up for the pause nor held back by it.
void ExpectPaceAfterResume(Player& p, size_t shown) {
  ASSERT_TRUE(p.WaitPresented(shown + 25, 20000)) << "pictures stopped after the resume at " << p.Presented();
  const auto times = p.Target().Presentations();
  // 24 intervals of 40 ms, none of them the length of the time played before
  // the pause (over 2 s here).
  EXPECT_GE(times[shown + 24].llTimeMs - times[shown].llTimeMs, 24 * 40 / 2);
  for (size_t i = shown; i < shown + 24; ++i) {
    EXPECT_LT(times[i + 1].llTimeMs - times[i].llTimeMs, 600) << "picture " << i - shown << " after the resume";
  }
}

class ResumeWithoutSound : public ::testing::TestWithParam<const char*> {};

TEST_P(ResumeWithoutSound, PicturesGoOnAtTheirPace) {
  const bool recording = std::string(GetParam()) == "Recording";
  std::string path;
  if (recording) {
    auto o = enginetest::SmallRecording(5.0);
    o.audio = synth::AudioCodec::None;
    path = enginetest::Recording("rec_5s_silent.avi", o);
  } else {
    path = enginetest::Container("h264_only_5s.mp4",
                                 "-f lavfi -i testsrc2=s=320x240:r=25 -t 5 -c:v libx264 -preset veryfast -g 25 "
                                 "-pix_fmt yuv420p");
  }
  Player p;
  ASSERT_TRUE(p.Open(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(60));
  p.Engine().Pause();
  platform::SleepMs(1000);  // the pause itself: the clock must not count it
  const size_t shown = WaitStill([&] { return p.Presented(); }, 300);
  ASSERT_TRUE(p.Engine().Play());
  ExpectPaceAfterResume(p, shown);
}

INSTANTIATE_TEST_SUITE_P(Sources, ResumeWithoutSound, ::testing::Values("Recording", "Container"),
                         [](const auto& p) { return std::string(p.param); });

TEST(Control, PauseRightAfterASeekHolds) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  ASSERT_TRUE(p.SeekWhenAccepted(3000));
  platform::SleepMs(100);  // the seek is under way
  p.Engine().Pause();
  EXPECT_FALSE(p.Engine().IsPlaying());
  // The seek's picture may still come; after it nothing does. A lost pause
  // never settles (pictures go on at 25 a second).
  const size_t shown = WaitStill([&] { return p.Presented(); }, 500);
  EXPECT_EQ(WaitStill([&] { return p.Presented(); }, 1000), shown) << "pictures went on after the pause";
  EXPECT_FALSE(p.Engine().IsPlaying());
  ASSERT_TRUE(p.Engine().Play());
  EXPECT_TRUE(p.WaitPresented(shown + 5));
}

TEST(Control, StepFromPauseShowsOnePicturePerStep) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  p.Engine().Pause();
  size_t shown = WaitStill([&] { return p.Presented(); }, 300);
  for (int step = 0; step < 3; ++step) {
    p.Engine().StepFrame();
    ASSERT_TRUE(p.WaitPresented(shown + 1, 5000)) << "step " << step << " showed nothing";
    EXPECT_EQ(WaitStill([&] { return p.Presented(); }, 300), shown + 1) << "step " << step;
    shown = p.Presented();
  }
  EXPECT_FALSE(p.Engine().IsPlaying());
}

// A step from a faster or slower speed holds where playback was: the position
// does not jump back (from X2, X4) or on (from X0.25) as the speed returns to
// normal for stepping.
class StepFromSpeed : public ::testing::TestWithParam<int> {};

TEST_P(StepFromSpeed, HoldsWherePlaybackWas) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  p.Engine().SetSpeed(GetParam());
  platform::SleepMs(800);
  const int64_t before = p.Engine().GetPosition();
  p.Engine().StepFrame();
  const int64_t after = p.Engine().GetPosition();
  EXPECT_GE(after, before - 60) << "jumped back";
  EXPECT_LE(after, before + 100) << "jumped on";
  // And once the stepped picture is on the screen, the position is its time.
  const size_t shown = WaitStill([&] { return p.Presented(); }, 300);
  const std::vector<Shown> pictures = p.Pictures();
  ASSERT_EQ(pictures.size(), shown);
  EXPECT_EQ(static_cast<int64_t>(p.Engine().GetPosition()), pictures.back().info.llTimeMs);
}

INSTANTIATE_TEST_SUITE_P(Speeds, StepFromSpeed,
                         ::testing::Values(CPlayEngine::kSpeedQuarter, CPlayEngine::kSpeedDouble,
                                           CPlayEngine::kSpeedQuadruple),
                         [](const auto& p) { return std::string(p.param == CPlayEngine::kSpeedQuarter ? "X025"
                                                                : p.param == CPlayEngine::kSpeedDouble ? "X2"
                                                                                                        : "X4"); });

// The end of playback comes once the last picture has been presented and the
// last sound heard: the panel stops the engine on it, cutting whatever is left.
struct EndCase {
  const char* name;
  std::function<std::string()> media;
  size_t nPictures;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndOfPlayback : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfPlayback, ComesAfterTheLastPictureAndTheLastSound) {
  enginetest::KeptSound kept;
  Player p;
  ASSERT_TRUE(p.Open(GetParam().media()));
  const int64_t duration = p.Engine().GetDuration();
  std::atomic<size_t> presentedAtEnd{0};
  std::atomic<int64_t> heardAtEnd{-1};
  p.Notify().m_onEnd = [&] {
    // A picture a loaded machine let fall too far behind the clock is skipped, not pending.
    presentedAtEnd = p.Presented() + static_cast<size_t>(p.Engine().GetCounters().nPicturesDropped);
    // What the device has played by now, whatever the output thinks it has.
    double heardMs = 0;
    for (const output::HeardStretch& h : output::NullSoundHeard()) heardMs += h.EndMs() - h.dStartMs;
    heardAtEnd = static_cast<int64_t>(heardMs);
  };
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitEnd());
  EXPECT_EQ(presentedAtEnd, GetParam().nPictures) << "presented or skipped when the end came";
  // Sound within a block of the end has been heard.
  EXPECT_GE(heardAtEnd, duration - 70);
}

INSTANTIATE_TEST_SUITE_P(Sources, EndOfPlayback,
                         ::testing::Values(EndCase{"Mp4WithBFrames", enginetest::Mp4WithSound, 50},
                                           EndCase{"Recording", enginetest::RecordingMuLaw, 50}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Control, ACoverPictureIsNotTheVideo) {
  const std::string path = enginetest::Container(
      "h264_aac_cover.mp4",
      "-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=f=440:sample_rate=44100 -f lavfi -i color=c=red:s=64x64 "
      "-t 2 -map 0:v -map 1:a -map 2:v -c:v:0 libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:v:1 png "
      "-frames:v:1 1 -disposition:v:1 attached_pic -c:a aac");
  Player p;
  ASSERT_TRUE(p.Open(path));
  EXPECT_EQ(EngineProbe::PictureWidth(p.Engine()), 320);
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitEnd());
  // The video's 50 pictures, presented or skipped by a loaded machine; none of them the cover.
  EXPECT_EQ(p.Presented() + static_cast<size_t>(p.Engine().GetCounters().nPicturesDropped), 50u);
  for (const output::Presentation& shown : p.Target().Presentations()) EXPECT_EQ(shown.nWidth, 320u);
}

// A seek to the start while sound is queued: from the moment the seek is
// carried out the elapsed time reads the target and goes on from there. The
// sound queued before the seek, or the place played before it, showing for a
// moment would read as a jump forward and then back (and below zero, before
// the clamp, as a time near 49 days).
TEST(Control, PositionAfterASeekToTheStartNeverWraps) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(40));  // sound queued in the output
  ASSERT_GT(p.Engine().GetPosition(), 1000u);
  constexpr int64_t kTarget = 0;
  ASSERT_TRUE(p.SeekWhenAccepted(kTarget));
  const int64_t end = platform::NowMs() + 20000;
  while (p.Engine().GetCounters().nSeeksPerformed == 0) {
    ASSERT_LT(platform::NowMs(), end);
    std::this_thread::yield();  // the first reading as soon as it is carried out
  }
  const int64_t carriedOutBy = platform::NowMs();
  int64_t last = kTarget;
  for (int i = 0; i < 100; ++i) {
    const auto position = static_cast<int64_t>(p.Engine().GetPosition());
    // Playback may have gone on since the seek, by no more than the time passed.
    const int64_t since = platform::NowMs() - carriedOutBy;
    EXPECT_GE(position, last) << "the position went back at sample " << i;
    EXPECT_GE(position, kTarget - 40) << "sample " << i;
    EXPECT_LE(position, kTarget + since + 40) << "sample " << i << ", " << since << " ms after the seek";
    if (HasFailure()) break;
    last = position;
    platform::SleepMs(5);
  }
}

TEST(Control, SilentRecordingStartingInsideAGroupOfPicturesPlaysOn) {
  auto o = enginetest::SmallRecording(4.0);
  o.audio = synth::AudioCodec::None;
  o.faults.leadingNonKeyFrames = 20;  // 800 ms before the first key frame
  Player p;
  ASSERT_TRUE(p.Open(enginetest::Recording("rec_silent_midgop.avi", o)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(30));
  const auto times = p.Target().Presentations();
  for (size_t i = 1; i < 30; ++i) {
    EXPECT_LT(times[i].llTimeMs - times[i - 1].llTimeMs, 500) << "picture " << i << " held back";
  }
}

}  // namespace
