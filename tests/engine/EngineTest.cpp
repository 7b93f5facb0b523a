// Opening, playing to the end, seeking, pausing, stepping, speeds and stopping,
// on short recordings and containers, headless.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "platform/Clock.h"
#include "platform/FfmpegPtr.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/platform/FifoGuard.h"

extern "C" {
#include <libavformat/avformat.h>
}

using enginetest::Player;
using enginetest::Shown;
using enginetest::WaitStill;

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
  EXPECT_EQ(WaitStill([&] { return p.Notify().m_nEnds.load(); }, 500), 1);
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
  {
    // What is not a file is refused at once, whatever its name: opening a
    // FIFO waited for a writer.
    const std::string fifo = enginetest::TempDir() + "/pipe.avi";
    const std::string folder = enginetest::TempDir() + "/folder.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
      SCOPED_TRACE(path);
      Player p;
      bool waited = false;
      EXPECT_FALSE(testsupport::RunLettingGoOfFifo(path, [&] { return p.Open(path); }, &waited));
      EXPECT_FALSE(waited) << "the open waited for a writer";
    }
  }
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

TEST(Engine, PauseHoldsPicturesAndPlayGoesOn) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingFiveSeconds()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  p.Engine().Pause();
  EXPECT_FALSE(p.Engine().IsPlaying());
  // What is under way settles; the queued sound plays out. Then it all stays put.
  const auto state = [&] {
    return std::tuple(p.Presented(), p.Engine().GetPosition(), p.Engine().GetCounters().nAudioBytesWritten);
  };
  const auto paused = WaitStill(state, 300);
  EXPECT_EQ(WaitStill(state, 1000), paused) << "pictures, position, sound written";
  const size_t shown = std::get<0>(paused);
  const uint32_t position = std::get<1>(paused);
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
  (void)WaitStill([&] { return p.Presented(); }, 300);  // the picture or two under way
  const int64_t written = p.Engine().GetCounters().nAudioBytesWritten;
  for (int step = 0; step < 3; ++step) {
    const size_t shown = p.Presented();
    p.Engine().StepFrame();
    ASSERT_TRUE(p.WaitPresented(shown + 1, 5000)) << "step " << step;
    EXPECT_EQ(WaitStill([&] { return p.Presented(); }, 300), shown + 1) << "step " << step;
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
  int64_t llFileStepMs;  // between pictures shown one after the other (the file has one every 40 ms)
};

class Speeds : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speeds, PicturesRunAtTheSpeedWithoutSound) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::LongMp4("h264_aac_20s.mp4", 20, 25)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  p.Engine().SetSpeed(GetParam().nMode);
  // The pictures under way may still come at the old pace; 20 after them at the new.
  const size_t from = p.Presented() + 3;
  ASSERT_TRUE(p.WaitPresented(from + 1));
  const int64_t written = p.Engine().GetCounters().nAudioBytesWritten;
  ASSERT_TRUE(p.WaitPresented(from + 21, 30000));
  EXPECT_EQ(p.Engine().GetCounters().nAudioBytesWritten, written) << "sound written at another speed";
  // The pictures as presented, each with its own time in the file.
  std::vector<Shown> shown;
  for (const Shown& s : p.Pictures()) {
    if (s.llPresentedAt >= 0) shown.push_back(s);
  }
  ASSERT_GE(shown.size(), from + 21);
  const Shown& a = shown[from];
  const Shown& b = shown[from + 20];
  // Time in the file over time on the screen. A loaded machine skips late
  // pictures but keeps the pace of the file's time.
  const double speed = static_cast<double>(b.info.llTimeMs - a.info.llTimeMs) /
                       static_cast<double>(std::max<int64_t>(b.llPresentedAt - a.llPresentedAt, 1));
  EXPECT_GT(speed, GetParam().dSpeed * 0.7);
  EXPECT_LT(speed, GetParam().dSpeed * 1.4);
  // Nor are they rushed out in bursts: most gaps are a picture's time at this speed.
  std::vector<int64_t> gaps;
  for (size_t i = from + 1; i <= from + 20; ++i) {
    const int64_t step = shown[i].info.llTimeMs - shown[i - 1].info.llTimeMs;
    gaps.push_back((shown[i].llPresentedAt - shown[i - 1].llPresentedAt) * 40 / std::max<int64_t>(step, 1));
  }
  std::sort(gaps.begin(), gaps.end());
  EXPECT_GE(static_cast<double>(gaps[gaps.size() / 2]), 40 / GetParam().dSpeed * 0.7)
      << "median gap between presented pictures, per 40 ms of the file";
  // Every picture is shown up to X2; at X4 (100 a second) every other one, as
  // no screen shows them all.
  std::vector<int64_t> steps;
  for (size_t i = from + 1; i <= from + 20; ++i) steps.push_back(shown[i].info.llTimeMs - shown[i - 1].info.llTimeMs);
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps[steps.size() / 2], GetParam().llFileStepMs) << "median step in the file between presented pictures";
}

INSTANTIATE_TEST_SUITE_P(Modes, Speeds,
                         ::testing::Values(SpeedCase{CPlayEngine::kSpeedQuarter, 0.25, 40},
                                           SpeedCase{CPlayEngine::kSpeedHalf, 0.5, 40},
                                           SpeedCase{CPlayEngine::kSpeedDouble, 2.0, 40},
                                           SpeedCase{CPlayEngine::kSpeedQuadruple, 4.0, 80}),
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

TEST(Engine, PausedPlaybackDoesNotEndUntilPlayed) {
  Player p;
  ASSERT_TRUE(p.Open(enginetest::RecordingSilent()));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(10));
  p.Engine().Pause();
  EXPECT_FALSE(p.WaitEnd(3000));
  ASSERT_TRUE(p.Engine().Play());
  EXPECT_TRUE(p.WaitEnd());
  EXPECT_EQ(WaitStill([&] { return p.Notify().m_nEnds.load(); }, 300), 1);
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
  // Every whole picture before the cut reaches the screen, or is let go as
  // late on a machine too busy to show it in time.
  EXPECT_GE(p.Presented() + static_cast<size_t>(p.Engine().GetCounters().nPicturesDropped), 48u);
  EXPECT_EQ(p.Notify().m_nEnds, 1);
}

// A recording cut short or deleted while it plays (a recorder rotating its
// disk). A cut one plays every whole picture before the cut, none after it,
// ends there and says where, whether the cut falls inside a record or between
// two, and whether reading meets it or a seek lands past it; a deleted one
// plays whole from the open file. Played at X4, and cut well past what the
// reading thread holds ahead, so reading meets the cut soon.
TEST(Engine, RecordingCutOrDeletedWhilePlaying) {
  struct Case {
    const char* name;
    int64_t into;  // bytes into the record at the cut where the file is cut; -1: deleted
    bool seekPast;
  };
  const Case cases[] = {{"cut inside a record", 10, false},
                        {"cut between two records", 0, false},
                        {"cut, then a seek past the cut", 10, true},
                        {"deleted", -1, false}};
  namespace fs = std::filesystem;
  const fs::path dir = enginetest::TempDir();
  auto o = enginetest::SmallRecording(20.0);
  o.fast = true;
  const auto rec = synth::WriteSynthetic(o, (dir / "master.avi").string());
  ASSERT_TRUE(rec);
  constexpr int64_t kCutMs = 12000;
  constexpr int64_t kPastCutMs = 16000;
  const auto isVideo = [](const synth::RecordInfo& r) { return r.kind == 1 || r.kind == 2; };
  const auto cutAt = std::find_if(rec->records.begin(), rec->records.end(), [&](const synth::RecordInfo& r) {
    return r.timestampMs - rec->firstKeyMs >= kCutMs;
  });
  ASSERT_NE(cutAt, rec->records.end());
  // What lies wholly before the cut.
  const auto wholeVideo = std::count_if(rec->records.begin(), cutAt, isVideo);
  const auto lastWhole = std::find_if(std::make_reverse_iterator(cutAt), rec->records.rend(), isVideo);
  const int64_t lastWholeMs = lastWhole->timestampMs - rec->firstKeyMs;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "cam.avi";
    fs::copy_file(dir / "master.avi", path, fs::copy_options::overwrite_existing);
    Player p;
    ASSERT_TRUE(p.Open(path.string()));
    p.Engine().SetSpeed(CPlayEngine::kSpeedQuadruple);
    ASSERT_TRUE(p.Engine().Play());
    ASSERT_TRUE(p.WaitPresented(5));
    if (c.into < 0) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    } else {
      ASSERT_EQ(::truncate(path.c_str(), cutAt->offset + c.into), 0);
    }
    if (c.seekPast) {
      ASSERT_TRUE(p.SeekWhenAccepted(kPastCutMs));
    }
    ASSERT_TRUE(p.WaitEnd()) << "playback ends";
    int64_t endsAtMs = -1;
    const bool cut = p.Engine().CutShort(endsAtMs);
    const engine::EngineCounters counters = p.Engine().GetCounters();
    int64_t latestShown = -1;
    for (const Shown& s : p.Pictures()) latestShown = std::max(latestShown, s.info.llTimeMs);
    if (c.into < 0) {
      EXPECT_FALSE(cut);
      EXPECT_EQ(counters.nPicturesDecoded, rec->videoRecords);
      EXPECT_GE(latestShown, rec->lastVideoMs - rec->firstKeyMs - 500);
      continue;
    }
    EXPECT_TRUE(cut) << "the user is told the recording was cut";
    EXPECT_EQ(endsAtMs, lastWholeMs);
    EXPECT_LE(latestShown, lastWholeMs) << "a picture from past the cut";
    if (!c.seekPast) {
      EXPECT_EQ(counters.nPicturesDecoded, wholeVideo);
      // The last pictures may be skipped as late on a loaded machine.
      EXPECT_GE(latestShown, lastWholeMs - 500);
    }
    p.StopAndDelete();
    EXPECT_EQ(p.Notify().m_nEnds, 1);
  }
}

// The same for a container cut while it plays: MP4 as cameras' exports and
// the converter write it, Matroska, AVI. Reading meets the cut inside a
// picture's data or between two pictures, or a seek lands past it: every
// whole picture before the cut is played, none after it, playback ends there
// and the user is told where, as for a recording. The pictures wholly before
// the cut are FFmpeg's reading of the whole file.
TEST(Engine, ContainerCutOrDeletedWhilePlaying) {
  enum class Cut { InsideAPicture, BetweenTwoPictures, ThenSeekPast, Deleted };
  static constexpr const char* kMp4 = "-c:v libx264 -c:a aac";
  struct Case {
    const char* name;
    const char* extension;
    const char* codecs;  // ffmpeg's arguments for the pictures' and the sound's codecs
    Cut cut;
  };
  const Case cases[] = {
      {"MP4, cut inside a picture", "mp4", kMp4, Cut::InsideAPicture},
      {"MP4, cut between two pictures", "mp4", kMp4, Cut::BetweenTwoPictures},
      {"MP4, cut, then a seek past the cut", "mp4", kMp4, Cut::ThenSeekPast},
      {"MP4, deleted", "mp4", kMp4, Cut::Deleted},
      {"Matroska, cut inside a picture", "mkv", kMp4, Cut::InsideAPicture},
      // As a camera writes AVI: no B-frames, its pictures stamped in the order they come.
      {"AVI, cut inside a picture", "avi", "-c:v libx264 -bf 0 -c:a pcm_s16le", Cut::InsideAPicture},
  };
  namespace fs = std::filesystem;
  const fs::path dir = enginetest::TempDir();
  constexpr int64_t kPastCutMs = 24000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string master = enginetest::Container(
        std::string("cut_master.") + c.extension,
        std::string("-f lavfi -i testsrc2=s=160x120:r=25 -f lavfi -i sine=f=440:sample_rate=44100 -t 30 "
                    "-preset veryfast -g 50 -pix_fmt yuv420p ") +
            c.codecs);
    // The video packets of the file in the order they lie in it.
    struct Packet {
      int64_t pos, size, ms;
    };
    std::vector<Packet> video;
    {
      AVFormatContext* raw = nullptr;
      ASSERT_EQ(avformat_open_input(&raw, master.c_str(), nullptr, nullptr), 0);
      ffmpeg::InputFormatPtr fmt(raw);
      ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
      const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      ASSERT_GE(stream, 0);
      const int64_t startMs = raw->start_time == AV_NOPTS_VALUE ? 0 : av_rescale(raw->start_time, 1000, 1000000);
      ffmpeg::PacketPtr pkt(av_packet_alloc());
      while (av_read_frame(raw, pkt.get()) >= 0) {
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pkt->stream_index == stream && pkt->pos >= 0 && ts != AV_NOPTS_VALUE) {
          video.push_back(
              {pkt->pos, pkt->size, av_rescale_q(ts, raw->streams[stream]->time_base, AVRational{1, 1000}) - startMs});
        }
        av_packet_unref(pkt.get());
      }
    }
    std::sort(video.begin(), video.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
    ASSERT_GT(video.size(), 700u);
    // The picture whose data lies across the middle of the file.
    const int64_t middle = static_cast<int64_t>(fs::file_size(master)) / 2;
    const auto atCut = std::find_if(video.begin(), video.end(), [&](const Packet& v) { return v.pos + v.size > middle; });
    ASSERT_NE(atCut, video.end());
    ASSERT_GT(atCut->size, 64) << "too small to cut inside";
    const int64_t cutAt = c.cut == Cut::BetweenTwoPictures ? atCut->pos : atCut->pos + atCut->size / 2;
    int64_t lastWholeMs = -1;
    for (auto v = video.begin(); v != atCut; ++v) lastWholeMs = std::max(lastWholeMs, v->ms);
    ASSERT_GT(lastWholeMs, 10000) << "the cut must lie well past what is read ahead when it comes";
    ASSERT_LT(lastWholeMs, kPastCutMs - 2000);

    const fs::path path = dir / (std::string("cam.") + c.extension);
    fs::copy_file(master, path, fs::copy_options::overwrite_existing);
    Player p;
    ASSERT_TRUE(p.Open(path.string()));
    p.Engine().SetSpeed(CPlayEngine::kSpeedQuadruple);
    ASSERT_TRUE(p.Engine().Play());
    ASSERT_TRUE(p.WaitPresented(5));
    if (c.cut == Cut::Deleted) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    } else {
      ASSERT_EQ(::truncate(path.c_str(), cutAt), 0);
    }
    if (c.cut == Cut::ThenSeekPast) {
      ASSERT_TRUE(p.SeekWhenAccepted(kPastCutMs));
    }
    ASSERT_TRUE(p.WaitEnd()) << "playback ends";
    int64_t endsAtMs = -1;
    const bool cut = p.Engine().CutShort(endsAtMs);
    int64_t latestShown = -1;
    for (const Shown& s : p.Pictures()) latestShown = std::max(latestShown, s.info.llTimeMs);
    if (c.cut == Cut::Deleted) {
      EXPECT_FALSE(cut);
      EXPECT_EQ(p.Engine().GetCounters().nPicturesDecoded, static_cast<int64_t>(video.size()));
      EXPECT_GE(latestShown, video.back().ms - 500);
    } else {
      EXPECT_TRUE(cut) << "the user is told the file was cut";
      EXPECT_EQ(endsAtMs, lastWholeMs);
      EXPECT_LE(latestShown, lastWholeMs) << "a picture from past the cut";
      if (c.cut != Cut::ThenSeekPast) {
        // Each whole picture decoded, and not the one the cut went through.
        EXPECT_EQ(p.Engine().GetCounters().nPicturesDecoded, atCut - video.begin());
        // The last pictures may be skipped as late on a loaded machine.
        EXPECT_GE(latestShown, lastWholeMs - 500);
      }
    }
    p.StopAndDelete();
    EXPECT_EQ(p.Notify().m_nEnds, 1);
  }
}

}  // namespace
