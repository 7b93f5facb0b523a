// A seek shows the picture at its target, whatever the file and wherever
// playback is: playing, paused, with the reading at the end of the file, or
// after the end was played. The picture shown is identified against FFmpeg's
// decode of the file, not by the time the engine gave it.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>

#include "platform/Clock.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

using enginetest::Player;
using enginetest::Reference;
using enginetest::Shown;
using enginetest::WaitStill;

namespace {

// A file to play and its pictures as FFmpeg decodes them.
struct Media {
  std::string path;
  Reference pictures;
};

Media Container(const std::string& path) { return {path, enginetest::DecodeReference(path)}; }

// A camera recording: 25 pictures a second, a key frame every `gop`.
Media Recording(const std::string& name, double seconds, int gop) {
  auto o = enginetest::SmallRecording(seconds);
  o.gop = gop;
  std::string video;
  Media m;
  m.path = enginetest::RecordingWithVideo(name, o, &video);
  m.pictures = enginetest::DecodeElementaryFromFirstKeyFrame(video, o.video);
  return m;
}

// 4 s of pictures from noon, the camera switched off for 13 hours after the
// first 2 s: it goes on at 01:00 the next day, 11 hours earlier by the time of day.
constexpr int64_t kGapMs = 13 * 3'600'000;
Media RecordingAcrossAGap() {
  auto o = enginetest::SmallRecording(4.0);
  o.startMs = *synth::ParseStartTime("2026-12-14 12:00:00");
  o.faults.clockJumpMs = kGapMs;
  o.faults.clockJumpAtMs = 2000;
  std::string video;
  Media m;
  m.path = enginetest::RecordingWithVideo("rec_4s_gap13h_video.avi", o, &video);
  m.pictures = enginetest::DecodeElementaryFromFirstKeyFrame(video, o.video);
  return m;
}

enum class When {
  Playing,          // a few pictures into playback
  Paused,           // the seek shows the target's picture and holds it until Play
  PausedLanding,    // paused as soon as the seek is taken, while it is still landing
  ReadingAtTheEnd,  // a short container: its reading has reached the end
  AfterTheEnd,      // played to the end: it plays again from the target and ends again
};

struct SeekCase {
  const char* name;
  std::function<Media()> media;
  When when;
  size_t playedBefore;  // pictures presented before the seek (Playing, ReadingAtTheEnd)
  int64_t target;
  int expected;  // the picture shown first: the one whose time is nearest the target
};

const SeekCase kCases[] = {
    // Decoded from the key frame at 3000; the pictures before the target are not shown.
    {"RecordingIntoAGroup", [] { return Recording("rec_5s_gop25_video.avi", 5.0, 25); }, When::Playing, 5, 3500, 87},
    {"RecordingToTheStart", [] { return Recording("rec_4s_gop25_video.avi", 4.0, 25); }, When::Playing, 40, 0, 0},
    {"RecordingWithOneKeyFrameToTheStart", [] { return Recording("rec_4s_gop1000_video.avi", 4.0, 1000); },
     When::Playing, 40, 0, 0},
    {"RecordingWhilePaused", [] { return Recording("rec_5s_gop25_video.avi", 5.0, 25); }, When::Paused, 5, 3999, 100},
    {"RecordingAfterTheEnd", [] { return Recording("rec_2s_gop25_video.avi", 2.0, 25); }, When::AfterTheEnd, 0, 1000,
     25},
    // Well past 2 s, the sound output holding its blocks: back a second and more.
    {"RecordingWithAacBack",
     [] {
       return Media{enginetest::SweepRecording(synth::AudioCodec::Aac, 16000, 20),
                    enginetest::DecodeReference(enginetest::SweepMp4WithoutBFrames())};
     },
     When::Playing, 60, 1000, 25},
    {"RecordingBeforeAGapAcrossMidnight", RecordingAcrossAGap, When::Playing, 5, 1000, 25},
    {"RecordingAfterAGapAcrossMidnight", RecordingAcrossAGap, When::Playing, 5, kGapMs + 3000, 75},
    {"ContainerIntoAGroup", [] { return Container(enginetest::LongMp4("h264_aac_20s.mp4", 20, 25)); }, When::Playing,
     3, 5500, 137},
    // Everything from the start is decoded to reach the target; nothing of it is shown.
    {"ContainerWithOneKeyFrame", [] { return Container(enginetest::LongMp4("h264_aac_20s_onekey.mp4", 20, 1000)); },
     When::Playing, 3, 6000, 150},
    {"ContainerPausedWhileLanding",
     [] { return Container(enginetest::LongMp4("h264_aac_20s.mp4", 20, 25)); }, When::PausedLanding, 3, 5500, 137},
    {"RecordingPausedWhileLanding", [] { return Recording("rec_5s_gop25_video.avi", 5.0, 25); },
     When::PausedLanding, 5, 3500, 87},
    {"ContainerReadingAtTheEnd", [] { return Container(enginetest::Mp4WithSound()); }, When::ReadingAtTheEnd, 10, 500,
     12},
    {"ContainerAfterTheEnd", [] { return Container(enginetest::Mp4WithSound()); }, When::AfterTheEnd, 0, 1000, 25},
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekShows : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekShows, ThePictureAtTheTargetThenTheOnesAfterIt) {
  const SeekCase& c = GetParam();
  const Media media = c.media();
  ASSERT_GT(media.pictures.luma.size(), static_cast<size_t>(c.expected) + 10) << media.path;
  Player p;
  p.Target().SetKeepPictures(true);
  ASSERT_TRUE(p.Open(media.path));
  ASSERT_TRUE(p.Engine().Play());
  if (c.when == When::AfterTheEnd) {
    ASSERT_TRUE(p.WaitEnd());
    EXPECT_TRUE(p.Engine().HasEnded());
    p.Notify().m_ended.Reset();
  } else {
    ASSERT_TRUE(p.WaitPresented(c.playedBefore));
  }
  size_t shownBefore = 0;
  if (c.when == When::Paused) {
    p.Engine().Pause();
    shownBefore = WaitStill([&] { return p.Presented(); }, 300);
  }
  const size_t before = p.Pictures().size();
  const size_t presentedBefore = p.Presented();
  const int64_t droppedBefore = p.Engine().GetCounters().nPicturesDropped;
  const int64_t seeksBefore = p.Engine().GetCounters().nSeeksPerformed;
  ASSERT_TRUE(p.SeekWhenAccepted(c.target));
  if (c.when == When::PausedLanding) p.Engine().Pause();
  // An end posted before the seek no longer holds.
  EXPECT_FALSE(p.Engine().HasEnded());

  // From the moment the seek is carried out the position reads the target,
  // and goes on from there no faster than time passes: the place played
  // before the seek never shows again.
  const int64_t giveUp = platform::NowMs() + 20000;
  while (p.Engine().GetCounters().nSeeksPerformed == seeksBefore) {
    ASSERT_LT(platform::NowMs(), giveUp) << "the seek was not carried out";
    std::this_thread::yield();  // the first reading as soon as it is carried out
  }
  const int64_t carriedOutBy = platform::NowMs();
  for (int i = 0; i < 30; ++i) {
    const auto position = static_cast<int64_t>(p.Engine().GetPosition());
    const int64_t since = platform::NowMs() - carriedOutBy;
    ASSERT_GE(position, c.target - 40) << "sample " << i;
    ASSERT_LE(position, c.target + since + 40) << "sample " << i << ", " << since << " ms after the seek";
    platform::SleepMs(10);
  }

  if (c.when == When::Paused) {
    // The target's picture is shown and held there until Play.
    EXPECT_EQ(WaitStill([&] { return p.Presented(); }, 700), shownBefore + 1) << "pictures shown before Play";
    EXPECT_FALSE(p.Engine().IsPlaying());
    ASSERT_TRUE(p.Engine().Play());
  } else if (c.when == When::PausedLanding) {
    // Whether the pause came before the landing or just after it, the
    // picture held is the target's (identified below) and the position
    // stands at it: nothing plays on under the pause.
    WaitStill([&] { return p.Presented(); }, 700);
    const std::vector<Shown> held = p.Pictures();
    ASSERT_GT(held.size(), before) << "no picture after the seek";
    size_t fromTarget = 0;
    for (size_t i = before; i < held.size(); ++i) fromTarget += held[i].info.bFirstAfterSeek || fromTarget > 0;
    EXPECT_LE(fromTarget, 2u) << "pictures played on under the pause";
    const auto position = static_cast<int64_t>(p.Engine().GetPosition());
    EXPECT_NEAR(position, held.back().info.llTimeMs, 40) << "the position against the picture held";
    EXPECT_FALSE(p.Engine().IsPlaying());
    ASSERT_TRUE(p.Engine().Play());
  }
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first)) << "no picture after the seek";
  EXPECT_FALSE(p.Engine().HasEnded());
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 5));

  // The first picture and those after it, as FFmpeg decodes the file.
  const auto presented = p.Target().Presentations();
  std::vector<int> shown;
  const std::vector<Shown> pictures = p.Pictures();
  bool fromFirst = false;
  for (size_t i = before; i < pictures.size(); ++i) {
    const Shown& s = pictures[i];
    fromFirst = fromFirst || s.info.bFirstAfterSeek;
    if (!fromFirst) continue;
    const output::Presentation* pr = enginetest::PresentationOf(presented, s);
    if (pr == nullptr) continue;
    const auto [index, diff] = enginetest::Identify(media.pictures, *pr, c.expected + static_cast<int>(shown.size()));
    ASSERT_GE(index, 0) << "picture size " << pr->nWidth << "x" << pr->nHeight;
    EXPECT_LT(diff, 2.0) << "picture " << index << " differs from FFmpeg's decode";
    shown.push_back(index);
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), c.expected) << "the first picture after the seek";
  // Play goes on from the picture shown (a busy machine may skip a late one).
  if (shown.size() > 1) {
    EXPECT_LE(shown[1], c.expected + 2) << "the picture after it";
  }
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GT(shown[i], shown[i - 1]) << "picture shown again, out of order or from before the target, at " << i;
  }

  if (c.when == When::AfterTheEnd) {
    // Every picture from the target to the end, presented or skipped by a
    // machine too loaded to keep up, before the second end.
    ASSERT_TRUE(p.WaitEnd());
    EXPECT_TRUE(p.Engine().HasEnded());
    EXPECT_EQ(p.Notify().m_nEnds, 2);
    const auto dropped = static_cast<size_t>(p.Engine().GetCounters().nPicturesDropped - droppedBefore);
    EXPECT_EQ(p.Presented() - presentedBefore + dropped, media.pictures.luma.size() - static_cast<size_t>(c.expected));
  } else if (c.when == When::ReadingAtTheEnd) {
    EXPECT_TRUE(p.WaitEnd());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekShows, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
