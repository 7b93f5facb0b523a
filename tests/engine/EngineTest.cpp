// Opening, playing to the end, seeking, pausing, stepping, speeds and stopping,
// on short recordings and containers, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

using enginetest::Player;
using enginetest::Shown;

namespace {

struct Source {
  const char* name;
  std::function<std::string()> make;
  bool bRecording;
  bool bSound;
  int nPictures;  // in the file
};

std::string RecordingH265Aac() {
  auto o = enginetest::SmallRecording();
  o.video = synth::VideoCodec::H265;
  o.audio = synth::AudioCodec::Aac;
  o.sampleRate = 16000;
  o.channels = 1;
  return enginetest::Recording("rec_h265_aac.avi", o);
}

std::string RecordingALaw40() {
  auto o = enginetest::SmallRecording();
  o.audio = synth::AudioCodec::ALaw;
  o.recordMs = 40;
  return enginetest::Recording("rec_h264_alaw40.avi", o);
}

std::string MkvWithSound() {
  return enginetest::Container("h264_aac.mkv",
                               "-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=f=440:sample_rate=48000 -t 2 "
                               "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac");
}

std::string AviWithSound() {
  return enginetest::Container("mpeg4_pcm.avi",
                               "-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=f=440:sample_rate=22050 -t 2 "
                               "-c:v mpeg4 -g 25 -c:a pcm_s16le");
}

const Source kSources[] = {
    {"RecordingH264MuLaw", enginetest::RecordingMuLaw, true, true, 50},
    {"RecordingH264ALaw40ms", RecordingALaw40, true, true, 50},
    {"RecordingH265Aac", RecordingH265Aac, true, true, 50},
    {"RecordingWithoutSound", enginetest::RecordingSilent, true, false, 50},
    {"Mp4H264Aac", enginetest::Mp4WithSound, false, true, 50},
    {"MkvH264Aac", MkvWithSound, false, true, 50},
    {"AviMpeg4Pcm", AviWithSound, false, true, 50},
    {"Mp4WithoutSound", enginetest::Mp4WithoutSound, false, false, 50},
};

class EngineSources : public ::testing::TestWithParam<Source> {};

TEST_P(EngineSources, PlaysEveryPictureAndPostsTheEndOnce) {
  const Source& src = GetParam();
  const std::string path = src.make();
  Player p;
  ASSERT_TRUE(p.Open(path));
  EXPECT_EQ(p.Engine().IsRecording(), src.bRecording);
  EXPECT_EQ(p.Engine().HasAudio(), src.bSound);
  EXPECT_EQ(EngineProbe::AudioThreadStarted(p.Engine()), src.bSound);
  EXPECT_NEAR(static_cast<double>(p.Engine().GetDuration()), 2000.0, 100.0);
  EXPECT_EQ(EngineProbe::PictureWidth(p.Engine()), 320);
  ASSERT_TRUE(p.Engine().Play());

  ASSERT_TRUE(p.WaitEnd()) << "no end of playback";
  // Nothing more comes after the end: a second post would stop the next file.
  platform::SleepMs(500);
  EXPECT_EQ(p.Notify().m_nEnds, 1);
  // Every picture presented, unless a loaded machine let one fall too far behind the clock.
  EXPECT_EQ(p.Presented() + static_cast<size_t>(p.Engine().GetCounters().nPicturesDropped),
            static_cast<size_t>(src.nPictures));
  // A clock set wrong or drifting skips most pictures (all but one every
  // quarter second); a busy machine skips a few here and there, with the
  // whole suite running on two cores up to one in ten.
  EXPECT_LE(p.Engine().GetCounters().nPicturesDropped, src.nPictures / 5);
  EXPECT_EQ(p.Engine().GetCounters().nPicturesDecoded, src.nPictures);
  if (src.bSound) {
    EXPECT_GT(p.Engine().GetCounters().nAudioBytesWritten, 0);
  }
  p.StopAndDelete();
  EXPECT_EQ(p.Notify().m_nReaderDone, 1);
  EXPECT_EQ(p.Notify().m_nOther, 0);
}

INSTANTIATE_TEST_SUITE_P(All, EngineSources, ::testing::ValuesIn(kSources),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Engine, OpenRefusals) {
  {
    Player p;
    EXPECT_FALSE(p.Open("/nonexistent/file.mp4"));
    EXPECT_FALSE(p.Engine().Open(nullptr));
  }
  {
    // Not attached.
    CPlayEngine e;
    EXPECT_FALSE(e.Open(enginetest::RecordingMuLaw().c_str()));
    EXPECT_FALSE(e.Stop());
  }
  {
    // An open engine, paused or playing, takes no second source.
    Player p;
    ASSERT_TRUE(p.Open(enginetest::RecordingMuLaw()));
    EXPECT_FALSE(p.Open(enginetest::Mp4WithSound()));
    ASSERT_TRUE(p.Engine().Play());
    EXPECT_FALSE(p.Open(enginetest::Mp4WithSound()));
    EXPECT_TRUE(p.Engine().IsRecording());
  }
}

TEST(Engine, SeekDuringPlayLandsOnTheTarget) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(3500));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  // Decoded from the key frame at 3000; the picture that covers the target is the first shown.
  EXPECT_EQ(first.info.llTimeMs, 3480);
  for (const Shown& s : p.Pictures()) {
    if (s.llSubmittedAt >= first.llSubmittedAt) {
      EXPECT_GE(s.info.llTimeMs, 3480) << "a picture before the target";
    }
  }
  // Playback goes on from there and the position follows.
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 10));
  EXPECT_GE(p.Engine().GetPosition(), 3000u);
}

TEST(Engine, SeekIntoAContainerLandsOnTheTarget) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::LongMp4("h264_aac_20s.mp4", 20, 25)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(3));
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(5500));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  EXPECT_NEAR(static_cast<double>(first.info.llTimeMs), 5500.0, 20.0);
}

// "Play from the start" must show the start, with several key frames and with one.
class SeekToZero : public ::testing::TestWithParam<int> {};

TEST_P(SeekToZero, ShowsTheFirstPictureOfTheRecording) {
  auto o = enginetest::SmallRecording(4.0);
  o.gop = GetParam();
  const std::string path = enginetest::Recording("rec_4s_gop" + std::to_string(o.gop) + ".avi", o);
  Player p;
  ASSERT_TRUE(p.Open(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(40));  // well past the first key frames
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(0));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  EXPECT_TRUE(first.info.bKey);
  EXPECT_EQ(first.info.llTimeMs, 0);
}

INSTANTIATE_TEST_SUITE_P(KeyFrames, SeekToZero, ::testing::Values(25, 1000),
                         [](const auto& p) { return p.param == 25 ? "EverySecond" : "OnlyOne"; });

TEST(Engine, SeekWhilePausedWaitsForPlay) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  p.Engine().Pause();
  platform::SleepMs(300);
  const size_t shown = p.Presented();
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.Engine().Seek(3999));  // key frame at 3000
  platform::SleepMs(1000);
  EXPECT_EQ(p.Presented(), shown);
  ASSERT_TRUE(p.Engine().Play());
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  EXPECT_EQ(first.info.llTimeMs, 4000);
}

TEST(Engine, SeekRefusals) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  EXPECT_FALSE(p.Engine().Seek(500));  // nothing on the clock yet
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(3));
  ASSERT_TRUE(p.SeekWhenAccepted(0));  // now on the clock
  const int64_t end = platform::NowMs() + 20000;
  // The count first: the reading thread marks the seek pending before it counts
  // it, so a pending flag read after the count cannot miss a seek under way.
  for (;;) {
    const bool performed = p.Engine().GetCounters().nSeeksPerformed > 0;
    if (performed && !EngineProbe::SeekPending(p.Engine())) break;
    ASSERT_LT(platform::NowMs(), end);
    platform::SleepMs(10);
  }
  const int64_t duration = p.Engine().GetDuration();
  EXPECT_FALSE(p.Engine().Seek(-1));
  EXPECT_FALSE(p.Engine().Seek(duration + 1));
  EXPECT_TRUE(p.Engine().Seek(duration));
}

TEST(Engine, SeekInAFileWithOneKeyFrameLandsOnTheTarget) {
  // Everything from the start is decoded to reach the target; nothing of it is shown.
  Player p;
  ASSERT_TRUE(p.Open(enginetest::LongMp4("h264_aac_20s_onekey.mp4", 20, 1000)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(3));
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(6000));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  EXPECT_NEAR(static_cast<double>(first.info.llTimeMs), 6000.0, 20.0);
}

TEST(Engine, PauseHoldsPicturesAndPlayGoesOn) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  p.Engine().Pause();
  EXPECT_FALSE(p.Engine().IsPlaying());
  platform::SleepMs(400);  // what is under way settles; the queued sound plays out
  const size_t shown = p.Presented();
  const uint32_t position = p.Engine().GetPosition();
  const int64_t written = p.Engine().GetCounters().nAudioBytesWritten;
  platform::SleepMs(1000);
  EXPECT_EQ(p.Presented(), shown);
  EXPECT_EQ(p.Engine().GetPosition(), position);
  EXPECT_EQ(p.Engine().GetCounters().nAudioBytesWritten, written);
  ASSERT_TRUE(p.Engine().Play());
  EXPECT_TRUE(p.WaitPresented(shown + 10));
  EXPECT_GT(p.Engine().GetPosition(), position);
}

TEST(Engine, StepFrameShowsOnePicturePerStepWithoutSound) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  p.Engine().SetSpeed(CPlayEngine::kSpeedQuadruple);
  p.Engine().StepFrame();
  EXPECT_EQ(EngineProbe::SpeedMode(p.Engine()), CPlayEngine::kSpeedNormal);  // stepping resets the speed
  EXPECT_FALSE(p.Engine().IsPlaying());
  platform::SleepMs(600);  // the picture or two under way
  const int64_t written = p.Engine().GetCounters().nAudioBytesWritten;
  for (int step = 0; step < 3; ++step) {
    const size_t shown = p.Presented();
    p.Engine().StepFrame();
    ASSERT_TRUE(p.WaitPresented(shown + 1, 5000)) << "step " << step;
    platform::SleepMs(300);
    EXPECT_EQ(p.Presented(), shown + 1) << "step " << step;
  }
  EXPECT_EQ(p.Engine().GetCounters().nAudioBytesWritten, written);
  const size_t shown = p.Presented();
  ASSERT_TRUE(p.Engine().Play());
  EXPECT_FALSE(EngineProbe::StepMode(p.Engine()));
  EXPECT_TRUE(p.WaitPresented(shown + 5));
}

struct SpeedCase {
  int nMode;
  double dSpeed;
};

class Speeds : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speeds, PicturesRunAtTheSpeedWithoutSound) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::LongMp4("h264_aac_20s.mp4", 20, 25)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  p.Engine().SetSpeed(GetParam().nMode);
  platform::SleepMs(300);
  const int64_t written = p.Engine().GetCounters().nAudioBytesWritten;
  const size_t from = p.Pictures().size();
  platform::SleepMs(1500);
  EXPECT_EQ(p.Engine().GetCounters().nAudioBytesWritten, written);
  const auto pictures = p.Pictures();
  ASSERT_GT(pictures.size(), from + 3) << "pictures go on at the new pace";
  const Shown& a = pictures[from];
  const Shown& b = pictures.back();
  // Media time over wall time: the pictures' own stamps set the pace.
  const double speed = static_cast<double>(b.info.llTimeMs - a.info.llTimeMs) /
                       static_cast<double>(std::max<int64_t>(b.llSubmittedAt - a.llSubmittedAt, 1));
  EXPECT_GT(speed, GetParam().dSpeed * 0.6);
  EXPECT_LT(speed, GetParam().dSpeed * 1.6);
}

INSTANTIATE_TEST_SUITE_P(Modes, Speeds,
                         ::testing::Values(SpeedCase{CPlayEngine::kSpeedQuarter, 0.25},
                                           SpeedCase{CPlayEngine::kSpeedHalf, 0.5},
                                           SpeedCase{CPlayEngine::kSpeedDouble, 2.0},
                                           SpeedCase{CPlayEngine::kSpeedQuadruple, 4.0}),
                         [](const auto& p) { return "Mode" + std::to_string(p.param.nMode); });

TEST(Engine, SetSpeedIgnoresUnknownModesAndClosedEngines) {
  {
    Player p;
    p.Engine().SetSpeed(CPlayEngine::kSpeedHalf);  // nothing open
    EXPECT_EQ(EngineProbe::SpeedMode(p.Engine()), 0);
  }
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingMuLaw()));
  p.Engine().SetSpeed(CPlayEngine::kSpeedDouble);
  p.Engine().SetSpeed(7);
  EXPECT_EQ(EngineProbe::SpeedMode(p.Engine()), CPlayEngine::kSpeedDouble);
  p.Engine().SetSpeed(CPlayEngine::kSpeedNormal);
  EXPECT_EQ(EngineProbe::SpeedMode(p.Engine()), CPlayEngine::kSpeedNormal);
}

TEST(Engine, FrameRateComesFromThePictures) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  EXPECT_EQ(p.Engine().GetFrameRate(), 0);  // nothing decoded yet
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  EXPECT_EQ(p.Engine().GetFrameRate(), 25);
}

// Stop and teardown in every state: nothing may be left running or released
// under a running thread (the sanitizer builds check the second part).
TEST(Engine, StopWhilePausedEndsEveryThread) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingMuLaw()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  p.Engine().Pause();
  const int64_t t0 = platform::NowMs();
  EXPECT_TRUE(p.Engine().Stop());
  EXPECT_LT(platform::NowMs() - t0, 5000);
  EXPECT_FALSE(EngineProbe::ThreadsStarted(p.Engine()));
  EXPECT_EQ(p.Engine().GetPosition(), 0u);
  EXPECT_FALSE(p.Engine().Play());
}

TEST(Engine, StopWhileStepping) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingMuLaw()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(3));
  p.Engine().StepFrame();
  platform::SleepMs(300);
  EXPECT_TRUE(p.Engine().Stop());
  EXPECT_FALSE(EngineProbe::ThreadsStarted(p.Engine()));
}

TEST(Engine, StopDuringASeek) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingMuLaw()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(3));
  ASSERT_TRUE(p.SeekWhenAccepted(1000));
  platform::SleepMs(50);  // the reading thread is holding the others for the seek
  const int64_t t0 = platform::NowMs();
  EXPECT_TRUE(p.Engine().Stop());
  EXPECT_LT(platform::NowMs() - t0, 5000);
  EXPECT_FALSE(EngineProbe::ThreadsStarted(p.Engine()));
}

TEST(Engine, StopRightAfterOpen) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::Mp4WithSound()));
  EXPECT_TRUE(p.Engine().Stop());
  EXPECT_FALSE(EngineProbe::ThreadsStarted(p.Engine()));
  EXPECT_EQ(p.Notify().m_nEnds, 0);
}

TEST(Engine, DeletedWithoutStopWhilePaused) {
  enginetest::TestNotify notify;
  output::COffscreenTarget target;
  auto e = std::make_unique<CPlayEngine>();
  ASSERT_TRUE(e->Attach(&target, &notify));
  ASSERT_TRUE(e->Open(enginetest::RecordingMuLaw().c_str()));
  ASSERT_TRUE(e->Play());
  ASSERT_TRUE(target.WaitForPresentCount(3, 20000));
  e->Pause();
  e.reset();  // must end and join its threads before releasing anything
}

TEST(Engine, PausedPlaybackDoesNotEndUntilPlayed) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingSilent()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  p.Engine().Pause();
  EXPECT_FALSE(p.WaitEnd(3000));
  ASSERT_TRUE(p.Engine().Play());
  EXPECT_TRUE(p.WaitEnd());
  platform::SleepMs(300);
  EXPECT_EQ(p.Notify().m_nEnds, 1);
}

TEST(Engine, RecordingWithOddRecordsAndACutEndPlaysWhatItHas) {
  auto o = enginetest::SmallRecording(2.0);
  o.faults.undefinedKind = 7;
  o.faults.cutLastPayload = true;
  const std::string path = enginetest::Recording("rec_kind7_cut.avi", o);
  Player p;
  ASSERT_TRUE(p.Open(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitEnd());
  EXPECT_GE(p.Presented(), 48u);
  EXPECT_EQ(p.Notify().m_nEnds, 1);
}

}  // namespace
