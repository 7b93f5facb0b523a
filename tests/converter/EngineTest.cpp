#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "converter/ConvertEngine.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "tools/recwriter/RecordingWriter.h"
#include "tests/converter/TestMedia.h"
#include "tests/platform/FifoGuard.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

constexpr int64_t kForever = -1;

// By default as trelkin-cli converts one file on two cores: its sound encoded
// a stretch at a time on two threads.
ConvertStatus Convert(const fs::path& src, const fs::path& dst, std::string* detail = nullptr, int soundEncoders = 2) {
  CConvertEngine engine;
  engine.SetSoundEncoders(soundEncoders);
  if (engine.Start(src.string(), dst.string())) engine.WaitEnd(kForever);
  if (detail) *detail = engine.Detail();
  return engine.Status();
}

struct Pair {
  const char* name;
  VideoCodec video;
  AudioCodec audio;
  int rate;
  int channels;
};

class CodecPairs : public ::testing::TestWithParam<Pair> {};

// Every codec pair a camera writes comes out as an MP4 that outside tools
// read as the same picture and sound.
TEST_P(CodecPairs, ConvertToAnMp4ThatIndependentToolsAccept) {
  const Pair& p = GetParam();
  TempFolder dir;
  const auto rec = Write(SmallRecording(p.video, p.audio, p.rate, p.channels, 2.0), dir / "cam.avi");
  const fs::path out = dir / "cam.mp4";
  ASSERT_EQ(Convert(dir / "cam.avi", out), ConvertStatus::kConverted);

  auto probe = Probe(out);
  const bool hevc = p.video == VideoCodec::H265;
  EXPECT_EQ(probe["video"]["codec_name"], hevc ? "hevc" : "h264");
  EXPECT_EQ(probe["video"]["width"], "160");
  EXPECT_EQ(probe["video"]["height"], "120");
  const double frame = 1.0 / rec.fps;
  const double videoSeconds = double(rec.lastVideoMs - rec.firstVideoMs) / 1000.0 + frame;
  EXPECT_NEAR(std::stod(probe["video"]["duration"]), videoSeconds, frame);
  EXPECT_EQ(probe["video"]["nb_frames"], std::to_string(rec.videoRecords));
  EXPECT_NEAR(std::stod(probe["format"]["duration"]), videoSeconds, frame + 0.13);
  EXPECT_EQ(DecodeErrors(out), "");

  if (p.audio == AudioCodec::None) {
    EXPECT_EQ(probe.count("audio"), 0u);
    EXPECT_EQ(StreamCount(out), 1);
    return;
  }
  EXPECT_EQ(probe["audio"]["codec_name"], "aac");
  EXPECT_EQ(probe["audio"]["sample_rate"], std::to_string(p.rate));
  EXPECT_EQ(probe["audio"]["channels"], std::to_string(p.channels));

  // The recorded tone: same pitch, same level, same length as the recording's own sound.
  const DecodedAudio recorded = DecodeRecordedAudio(rec);
  const DecodedAudio sound = DecodeAudio(out);
  ASSERT_EQ(sound.rate, p.rate);
  ASSERT_EQ(sound.channels, p.channels);
  ASSERT_EQ(recorded.channels, p.channels);
  EXPECT_NEAR(std::stod(probe["audio"]["duration"]), double(recorded.Samples()) / p.rate, frame);
  for (size_t c = 0; c < sound.planes.size(); ++c) {
    const auto& plane = sound.planes[c];
    EXPECT_NEAR(ToneFrequency(plane, sound.rate), 1000.0, 5.0);
    EXPECT_NEAR(20 * std::log10(Rms(plane) / Rms(recorded.planes[c])), 0.0, 1.0) << "level in dB off the recording's";
    const double toneOut = double(ToneLength(plane, 0.25f)) / p.rate;
    const double toneIn = double(ToneLength(recorded.planes[c], 0.25f)) / p.rate;
    EXPECT_GT(toneIn, 1.5);
    EXPECT_NEAR(toneOut, toneIn, 0.01) << "seconds of tone";
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, CodecPairs,
                         ::testing::Values(Pair{"H264_MuLaw", VideoCodec::H264, AudioCodec::MuLaw, 8000, 1},
                                           Pair{"H264_ALaw", VideoCodec::H264, AudioCodec::ALaw, 8000, 1},
                                           Pair{"H264_Aac8kMono", VideoCodec::H264, AudioCodec::Aac, 8000, 1},
                                           Pair{"H264_Aac16kStereo", VideoCodec::H264, AudioCodec::Aac, 16000, 2},
                                           Pair{"H264_NoAudio", VideoCodec::H264, AudioCodec::None, 8000, 1},
                                           Pair{"H265_MuLaw", VideoCodec::H265, AudioCodec::MuLaw, 8000, 1},
                                           Pair{"H265_ALaw", VideoCodec::H265, AudioCodec::ALaw, 8000, 1},
                                           Pair{"H265_Aac8kMono", VideoCodec::H265, AudioCodec::Aac, 8000, 1},
                                           Pair{"H265_Aac16kStereo", VideoCodec::H265, AudioCodec::Aac, 16000, 2},
                                           Pair{"H265_NoAudio", VideoCodec::H265, AudioCodec::None, 8000, 1}),
                         [](const auto& pairInfo) { return std::string(pairInfo.param.name); });

// The MP4's decoder configuration is the camera's own parameter sets, and
// each sample holds exactly the recorded NAL units, only length-prefixed.
TEST(Engine, VideoIsCopiedAsRecordedWithTheCamerasParameterSets) {
  for (const VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
    SCOPED_TRACE(synth::VideoCodecName(codec));
    TempFolder dir;
    const auto rec = Write(SmallRecording(codec, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "cam.avi");
    ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4"), ConvertStatus::kConverted);

    std::vector<RecordedPacket> video;
    for (auto& r : WrittenRecords(rec))
      if (r.stream == 0) video.push_back(std::move(r));
    const VideoTrack track = ReadVideoTrack(dir / "cam.mp4");
    ASSERT_EQ(track.samples.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
      ASSERT_EQ(SplitLengthPrefixed(track.samples[i]), SplitAnnexB(video[i].data)) << "sample " << i;
      EXPECT_EQ(track.keys[i], video[i].key) << "sample " << i;
      EXPECT_EQ(track.ptsMs[i], video[i].ms - video.front().ms) << "sample " << i;
    }

    const bool hevc = codec == VideoCodec::H265;
    std::vector<std::vector<uint8_t>> cameraSets;
    for (const auto& nal : SplitAnnexB(video.front().data)) {
      const int type = hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
      if (hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8)) cameraSets.push_back(nal);
    }
    ASSERT_EQ(cameraSets.size(), hevc ? 3u : 2u);
    EXPECT_EQ(ConfigParameterSets(track.extradata, hevc), cameraSets);
  }
}

// Records far larger than an encoder frame, and even larger than the FIFO,
// lose no sample.
TEST(Engine, LargeAudioRecordsLoseNoSamples) {
  TempFolder dir;
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 8.0);
  options.recordMs = 4000;  // 32,000 samples a record: 128,000 bytes as float
  const auto rec = Write(options, dir / "cam.avi");
  ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4"), ConvertStatus::kConverted);
  const DecodedAudio recorded = DecodeRecordedAudio(rec);
  ASSERT_EQ(recorded.Samples(), 64000);
  auto probe = Probe(dir / "cam.mp4");
  EXPECT_NEAR(std::stod(probe["audio"]["duration"]), 8.0, 0.001);
  const DecodedAudio sound = DecodeAudio(dir / "cam.mp4");
  EXPECT_NEAR(double(ToneLength(sound.planes.at(0), 0.25f)), double(ToneLength(recorded.planes.at(0), 0.25f)), 80.0);
  EXPECT_NEAR(ToneFrequency(sound.planes[0], 8000), 1000.0, 5.0);
}

struct StartFailure {
  const char* name;
  std::function<void(const fs::path& dir, fs::path* src, fs::path* dst)> setup;
  ConvertStatus status;
};

class StartFailures : public ::testing::TestWithParam<StartFailure> {};

// Start refuses what it cannot convert, and leaves nothing behind: no output,
// no temporary file, the input untouched.
TEST_P(StartFailures, RefuseAndLeaveNothingBehind) {
  TempFolder dir;
  fs::path src = dir / "cam.avi";
  fs::path dst = dir / "out.mp4";
  GetParam().setup(dir.Path(), &src, &dst);
  const auto before = fs::is_regular_file(src) ? ReadBytes(src) : std::vector<uint8_t>{};
  const auto namesBefore = dir.Names();

  std::string detail;
  bool waited = false;
  EXPECT_EQ(testsupport::RunLettingGoOfFifo(src.string(), [&] { return Convert(src, dst, &detail); }, &waited),
            GetParam().status);
  EXPECT_FALSE(waited) << "the input was waited on";
  EXPECT_EQ(dir.Names(), namesBefore) << "the folder is as it was";
  if (!before.empty()) {
    EXPECT_EQ(ReadBytes(src), before) << "the input is untouched";
  }
}

void Recording(const fs::path& path) { Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0), path); }

INSTANTIATE_TEST_SUITE_P(
    Engine, StartFailures,
    ::testing::Values(
        StartFailure{"OutputNotMp4",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       Recording(*s);
                       *o = d / "cam.Avi";
                     },
                     ConvertStatus::kNotMp4},
        StartFailure{"ShortOutputPath",
                     [](const fs::path&, fs::path* s, fs::path* o) {
                       Recording(*s);
                       *o = "a.mp4";
                     },
                     ConvertStatus::kBadPath},
        StartFailure{"NotARecording",
                     [](const fs::path&, fs::path* s, fs::path*) { std::ofstream(*s) << std::string(200, 'x'); },
                     ConvertStatus::kNotRecording},
        // What is not a file, named like a recording, is none, said at once.
        StartFailure{"AFifo", [](const fs::path&, fs::path* s, fs::path*) { ASSERT_EQ(::mkfifo(s->c_str(), 0600), 0); },
                     ConvertStatus::kNotRecording},
        StartFailure{"AFolder", [](const fs::path&, fs::path* s, fs::path*) { fs::create_directory(*s); },
                     ConvertStatus::kNotRecording},
        StartFailure{"ADevice", [](const fs::path&, fs::path* s, fs::path*) { *s = "/dev/zero"; },
                     ConvertStatus::kNotRecording},
        StartFailure{"MissingInput", [](const fs::path&, fs::path*, fs::path*) {}, ConvertStatus::kCannotRead},
        StartFailure{"RecordingInUse",
                     [](const fs::path&, fs::path* s, fs::path*) {
                       Recording(*s);
                       static platform::File holder;  // a camera still writing it
                       holder.Close();
                       holder.Open(s->string(), platform::File::kWrite | platform::File::kShareDeny);
                     },
                     ConvertStatus::kCannotRead},
        StartFailure{"NotARecordingNorAnMp4Name",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       std::ofstream(*s) << std::string(200, 'x');
                       *o = d / "cam.txt";
                     },
                     ConvertStatus::kNotRecording},
        StartFailure{"OutputIsTheInput",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       *s = d / "cam.mp4";
                       Recording(*s);
                       *o = *s;
                     },
                     ConvertStatus::kSameFile},
        StartFailure{"OutputIsTheInputByAnotherSpelling",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       *s = d / "cam.mp4";
                       Recording(*s);
                       *o = d / "." / ".." / d.filename() / "cam.mp4";
                     },
                     ConvertStatus::kSameFile},
        StartFailure{"OutputIsAHardLinkToTheInput",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       Recording(*s);
                       *o = d / "link.mp4";
                       fs::create_hard_link(*s, *o);
                     },
                     ConvertStatus::kSameFile},
        StartFailure{"OutputIsASymlinkToTheInput",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       Recording(*s);
                       *o = d / "link.mp4";
                       fs::create_symlink(*s, *o);
                     },
                     ConvertStatus::kSameFile},
        StartFailure{"OutputFolderMissing",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       Recording(*s);
                       *o = d / "missing" / "out.mp4";
                     },
                     ConvertStatus::kCreateOutput},
        StartFailure{"OutputFolderIsAFile",
                     [](const fs::path& d, fs::path* s, fs::path* o) {
                       Recording(*s);
                       std::ofstream(d / "plain") << "x";
                       *o = d / "plain" / "out.mp4";
                     },
                     ConvertStatus::kCreateOutput},
        StartFailure{"NoKeyFrame",
                     [](const fs::path&, fs::path* s, fs::path*) {
                       auto o = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0);
                       o.faults.noKeyFrames = true;
                       Write(o, *s);
                     },
                     ConvertStatus::kNoVideo}),
    [](const auto& failureInfo) { return std::string(failureInfo.param.name); });

// A recording that ends in a cut or undefined record still gives a finished,
// clean MP4 of what came before, and says it was cut short.
TEST(Engine, CutRecordingsGiveAFinishedMp4OfWhatWasRead) {
  struct Case {
    const char* name;
    std::function<void(synth::Faults&)> damage;
    double seconds;  // expected length of the output's video, roughly
  };
  const Case cases[] = {
      {"last payload cut", [](synth::Faults& f) { f.cutLastPayload = true; }, 3.0},
      {"last header cut", [](synth::Faults& f) { f.cutLastHeader = true; }, 3.0},
      {"undefined record half way", [](synth::Faults& f) { f.undefinedKind = 7; }, 1.5},
      {"cut in the middle", [](synth::Faults& f) { f.cutAtBytes = 40000; }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 3.0);
    c.damage(options.faults);
    Write(options, dir / "cam.avi");
    ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4"), ConvertStatus::kCutShort);
    EXPECT_EQ(DecodeErrors(dir / "cam.mp4"), "");
    auto probe = Probe(dir / "cam.mp4");
    const double got = std::stod(probe["video"]["duration"]);
    if (c.seconds > 0) {
      EXPECT_NEAR(got, c.seconds, 0.1);
    } else {
      EXPECT_GT(got, 0.2);
    }
    EXPECT_EQ(probe["audio"]["codec_name"], "aac");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"cam.avi", "cam.mp4"}));
  }
}

// A recording cut short or deleted while it is converted (a recorder
// rotating its disk): a cut one ends where the file now ends, reported as
// cut short there with a finished MP4 of what came before, whether the cut
// falls inside a record or between two; a deleted one is still read whole
// from the open file. Never a crash, never a wait.
TEST(Engine, RecordingCutOrDeletedWhileConverting) {
  struct Case {
    const char* name;
    int64_t into;  // bytes into the record half way through where the file is cut; -1: deleted
  };
  const Case cases[] = {{"cut between two records", 0}, {"cut inside a record", 10}, {"deleted", -1}};
  TempFolder dir;
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 600.0);
  options.fast = true;
  const synth::Recording rec = Write(options, dir / "master.avi");
  const synth::RecordInfo& middle = rec.records[rec.records.size() / 2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(dir / "master.avi", dir / "cam.avi", fs::copy_options::overwrite_existing);
    CConvertEngine engine;
    ASSERT_TRUE(engine.Start((dir / "cam.avi").string(), (dir / "cam.mp4").string()));
    if (c.into < 0) {
      ASSERT_EQ(::unlink((dir / "cam.avi").c_str()), 0);
    } else {
      ASSERT_EQ(::truncate((dir / "cam.avi").c_str(), middle.offset + c.into), 0);
    }
    ASSERT_TRUE(engine.WaitEnd(120'000)) << "the conversion ends";
    EXPECT_EQ(DecodeErrors(dir / "cam.mp4"), "");
    const double seconds = std::stod(Probe(dir / "cam.mp4")["format"]["duration"]);
    if (c.into < 0) {
      EXPECT_EQ(engine.Status(), ConvertStatus::kConverted);
      EXPECT_NEAR(seconds, 600.0, 0.2);
      continue;
    }
    EXPECT_EQ(engine.Status(), ConvertStatus::kCutShort) << engine.Detail();
    EXPECT_NE(engine.Detail().find("while"), std::string::npos) << engine.Detail();
    const double cutAt = double(middle.timestampMs - rec.firstKeyMs) / 1000.0;
    EXPECT_NEAR(seconds, cutAt, 0.2);
    EXPECT_NEAR(double(engine.WrittenMs()) / 1000.0, cutAt, 0.2);
  }
}

// A record of an undefined kind ends the conversion wherever it sits, and
// the user is told which record it was and where.
TEST(Engine, UndefinedRecordEndsTheConversionWhereverItSits) {
  for (const int64_t at : {int64_t{0}, int64_t{-1}}) {
    SCOPED_TRACE(at == 0 ? "after the first record" : "half way");
    TempFolder dir;
    auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 3.0);
    options.faults.undefinedKind = 9;
    options.faults.undefinedKindAtMs = at;
    const auto rec = Write(options, dir / "cam.avi");
    size_t index = 0;
    while (index < rec.records.size() && rec.records[index].kind != 9) ++index;
    ASSERT_LT(index, rec.records.size());

    std::string detail;
    ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4", &detail), ConvertStatus::kCutShort);
    EXPECT_NE(detail.find("record " + std::to_string(index + 1) + " "), std::string::npos) << detail;
    EXPECT_NE(detail.find(std::to_string(rec.records[index].offset)), std::string::npos) << detail;
    EXPECT_NE(detail.find("kind 9"), std::string::npos) << detail;
    EXPECT_EQ(DecodeErrors(dir / "cam.mp4"), "");
    const double seconds = std::stod(Probe(dir / "cam.mp4")["video"]["duration"]);
    EXPECT_LT(seconds, at == 0 ? 0.1 : 1.7) << "nothing after the undefined record is converted";
  }
}

// Output names up to the file system's limit of 255 bytes convert; the
// temporary file beside them must fit within that limit too.
TEST(Engine, OutputNamesUpToTheLengthLimit) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0), dir / "cam.avi");
  for (const size_t length : {size_t{243}, size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".mp4";
    std::string detail;
    ASSERT_EQ(Convert(dir / "cam.avi", dir / name, &detail), ConvertStatus::kConverted) << detail;
    EXPECT_EQ(DecodeErrors(dir / name), "");
  }
  EXPECT_EQ(dir.Names().size(), 3u) << "no temporary file left behind";
}

// A long recording, so that a conversion is still running when it is stopped.
fs::path LongRecording(const TempFolder& dir) {
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1200.0);
  options.fast = true;
  Write(options, dir / "long.avi");
  return dir / "long.avi";
}

TEST(Engine, StopFinishesAPlayableShorterMp4) {
  TempFolder dir;
  const fs::path src = LongRecording(dir);
  CConvertEngine engine;
  ASSERT_TRUE(engine.Start(src.string(), (dir / "long.mp4").string()));
  engine.Stop();
  ASSERT_TRUE(engine.WaitEnd(kForever));
  EXPECT_EQ(engine.Status(), ConvertStatus::kStopped);
  EXPECT_EQ(DecodeErrors(dir / "long.mp4"), "");
  auto probe = Probe(dir / "long.mp4");
  EXPECT_GE(std::stoi(probe["video"]["nb_frames"]), 1);
  EXPECT_LT(std::stod(probe["format"]["duration"]), 1200.0);
}

// Destroying an engine mid-conversion waits for its thread before anything is
// released (the sanitizer builds see any use after release).
TEST(Engine, DestroyedWhileConvertingWaitsForItsThread) {
  TempFolder dir;
  const fs::path src = LongRecording(dir);
  {
    CConvertEngine engine;
    ASSERT_TRUE(engine.Start(src.string(), (dir / "long.mp4").string()));
    platform::SleepMs(20);
  }
  EXPECT_EQ(DecodeErrors(dir / "long.mp4"), "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"long.avi", "long.mp4"}));
}

// Output names are file names, never FFmpeg protocol names.
TEST(Engine, ColonInTheOutputNameIsJustAName) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::None), dir / "cam.avi");
  fs::create_directory(dir / "http:");
  const fs::path out = dir / "http:" / "cam 12:00.mp4";
  ASSERT_EQ(Convert(dir / "cam.avi", out), ConvertStatus::kConverted);
  EXPECT_EQ(DecodeErrors(out), "");
}

// Rewrites a recording record by record, letting a test change each one (a
// stream of -1 drops it) and the header.
void Rewrite(const synth::Recording& rec, const fs::path& to, const std::function<void(RecordedPacket&, size_t)>& change,
             const std::function<void(recwriter::FileHeader&)>& changeHeader = {}) {
  recwriter::RecordingWriter w;
  recwriter::FileHeader header = rec.header;
  if (changeHeader) changeHeader(header);
  ASSERT_TRUE(w.Create(to.string(), header));
  size_t i = 0;
  for (auto& r : WrittenRecords(rec)) {
    change(r, i++);
    if (r.stream < 0) continue;  // dropped by the change
    const uint8_t kind = r.stream == 1 ? recwriter::kAudio : r.key ? recwriter::kKeyFrame : recwriter::kVideo;
    ASSERT_TRUE(w.Write(kind, rec.firstHeaderMs + r.ms, r.data.data(), static_cast<uint32_t>(r.data.size())));
  }
  ASSERT_TRUE(w.Close());
}

// A camera clock that repeats or steps back must not cost pictures: every
// record is in the MP4, in order, with rising times.
TEST(Engine, RepeatedVideoTimesKeepEveryPicture) {
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "cam.avi");
  int video = 0;
  Rewrite(rec, dir / "odd.avi", [&](RecordedPacket& r, size_t) {
    if (r.stream != 0) return;
    ++video;
    if (video == 10) r.ms -= 40;   // the same time as the picture before
    if (video == 20) r.ms -= 400;  // a step back
  });
  ASSERT_EQ(Convert(dir / "odd.avi", dir / "odd.mp4"), ConvertStatus::kConverted);
  const VideoTrack track = ReadVideoTrack(dir / "odd.mp4");
  EXPECT_EQ(static_cast<int64_t>(track.samples.size()), rec.videoRecords);
  for (size_t i = 1; i < track.ptsMs.size(); ++i) EXPECT_GT(track.ptsMs[i], track.ptsMs[i - 1]) << i;
  EXPECT_EQ(DecodeErrors(dir / "odd.mp4"), "");
}

// AAC records without ADTS headers are decoded by the header's description.
TEST(Engine, BareAacRecordsAreDescribedByTheFileHeader) {
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::Aac, 16000, 2, 2.0), dir / "cam.avi");
  Rewrite(rec, dir / "bare.avi", [](RecordedPacket& r, size_t) {
    if (r.stream != 1) return;
    const size_t head = (r.data[1] & 0x01) ? 7 : 9;  // without or with CRC
    r.data.erase(r.data.begin(), r.data.begin() + static_cast<long>(head));
  });
  ASSERT_EQ(Convert(dir / "bare.avi", dir / "bare.mp4"), ConvertStatus::kConverted);
  auto probe = Probe(dir / "bare.mp4");
  EXPECT_EQ(probe["audio"]["sample_rate"], "16000");
  EXPECT_EQ(probe["audio"]["channels"], "2");
  const DecodedAudio sound = DecodeAudio(dir / "bare.mp4");
  EXPECT_NEAR(ToneFrequency(sound.planes.at(0), sound.rate), 1000.0, 5.0);
  EXPECT_EQ(DecodeErrors(dir / "bare.mp4"), "");
}

// Seconds from the start of the sound to its first sample louder than a
// quarter of full scale at or after from.
double FirstLoud(const DecodedAudio& sound, double from) {
  const auto& s = sound.planes.at(0);
  for (size_t i = static_cast<size_t>(from * sound.rate); i < s.size(); ++i) {
    if (std::fabs(s[i]) > 0.25f) return double(i) / sound.rate;
  }
  return -1;
}
double LastLoud(const DecodedAudio& sound, double before) {
  const auto& s = sound.planes.at(0);
  for (size_t i = std::min(s.size(), static_cast<size_t>(before * sound.rate)); i-- > 0;) {
    if (std::fabs(s[i]) > 0.25f) return double(i) / sound.rate;
  }
  return -1;
}

// The loudest sample between two times, in seconds.
float Peak(const DecodedAudio& sound, double from, double to) {
  const auto& s = sound.planes.at(0);
  float peak = 0;
  for (size_t i = static_cast<size_t>(from * sound.rate); i < std::min(s.size(), static_cast<size_t>(to * sound.rate)); ++i)
    peak = std::max(peak, std::fabs(s[i]));
  return peak;
}

struct TimingCase {
  const char* name;
  AudioCodec audio;
  int rate;
  int64_t nightMs;  // a camera's pause overnight
};
class SoundTiming : public ::testing::TestWithParam<TimingCase> {};

// Sound that starts after the first picture is heard where it was recorded,
// not at 0:00.
TEST_P(SoundTiming, LateSoundStartsWhereItWasRecorded) {
  const TimingCase& c = GetParam();
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, c.audio, c.rate, 1, 5.0), dir / "cam.avi");
  Rewrite(rec, dir / "late.avi", [](RecordedPacket& r, size_t) {
    if (r.stream == 1 && r.ms < 3000) r.stream = -1;
  });
  ASSERT_EQ(Convert(dir / "late.avi", dir / "late.mp4"), ConvertStatus::kConverted);
  const DecodedAudio sound = DecodeAudio(dir / "late.mp4");
  ASSERT_GT(sound.rate, 0);
  EXPECT_NEAR(FirstLoud(sound, 0), 3.0, 0.05);
  EXPECT_NEAR(double(sound.Samples()) / sound.rate, 5.0, 0.2) << "the sound runs to the end of the picture";
}

// A gap in the recorded sound is silence in the MP4, and the sound after it
// stays in step with the picture.
TEST_P(SoundTiming, GapInTheSoundIsFilledWithSilence) {
  const TimingCase& c = GetParam();
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, c.audio, c.rate, 1, 5.0), dir / "cam.avi");
  Rewrite(rec, dir / "gap.avi", [](RecordedPacket& r, size_t) {
    if (r.stream == 1 && r.ms >= 2000 && r.ms < 3000) r.stream = -1;
  });
  ASSERT_EQ(Convert(dir / "gap.avi", dir / "gap.mp4"), ConvertStatus::kConverted);
  const DecodedAudio sound = DecodeAudio(dir / "gap.mp4");
  ASSERT_GT(sound.rate, 0);
  EXPECT_NEAR(LastLoud(sound, 2.5), 2.0, 0.05);
  EXPECT_NEAR(FirstLoud(sound, 2.5), 3.0, 0.05);
  EXPECT_LT(Peak(sound, 2.2, 2.8), 1e-3) << "the gap is silent";
  EXPECT_NEAR(double(sound.Samples()) / sound.rate, 5.0, 0.2);
  EXPECT_EQ(DecodeErrors(dir / "gap.mp4"), "");
}

// What is heard of a sound too long to hold (hours of it), around one
// instant: the last loud sample before it, the first loud one from it on, and
// the loudest between two times (seconds). Loud: over a quarter of full scale.
struct Heard {
  int rate = 0;
  int64_t samples = 0;
  double lastLoudBefore = -1;
  double firstLoudFrom = -1;
  float quietPeak = 0;
};
Heard Listen(const fs::path& mp4, double at, double quietFrom, double quietTo) {
  Heard h;
  int64_t lastLoud = -1;
  int64_t firstLoud = -1;
  h.rate = DecodeAudioPieces(mp4, [&](const AudioPiece& piece) {
             const std::vector<float>& s = piece.planes.at(0);
             const auto sample = [&](double seconds) { return static_cast<int64_t>(seconds * piece.rate); };
             for (size_t i = 0; i < s.size(); ++i) {
               const float level = std::fabs(s[i]);
               if (level < 1e-4f) continue;  // hours of silence go by quickly
               const int64_t n = piece.at + static_cast<int64_t>(i);
               if (level > 0.25f) {
                 if (n < sample(at)) lastLoud = n;
                 else if (firstLoud < 0) firstLoud = n;
               }
               if (n >= sample(quietFrom) && n < sample(quietTo)) h.quietPeak = std::max(h.quietPeak, level);
             }
             h.samples = piece.at + static_cast<int64_t>(s.size());
           }).rate;
  if (h.rate > 0) {
    h.lastLoudBefore = lastLoud < 0 ? -1 : double(lastLoud) / h.rate;
    h.firstLoudFrom = firstLoud < 0 ? -1 : double(firstLoud) / h.rate;
  }
  return h;
}

// A camera that stops recording and goes on in the same file, for ten minutes
// and for a night (from 22:00, across midnight: longer than a 32-bit step of
// a 90 kHz track, and than the 2^19 AAC frames an MP4 once took in silence,
// 9.3 hours at 16 kHz and 3.1 at 48): the MP4 keeps the pause, silent, every
// picture after it, and the sound after it is heard with its pictures, by a
// player that plays the sound as it comes.
TEST_P(SoundTiming, APauseInTheRecordingIsSilenceAndTheSoundAfterItStaysInStep) {
  const TimingCase& c = GetParam();
  TempFolder dir;
  synth::SyntheticOptions evening = SmallRecording(VideoCodec::H264, c.audio, c.rate, 1, 5.0);
  evening.startMs = synth::kDefaultStartMs + 13 * 3600 * 1000;
  const auto rec = Write(evening, dir / "cam.avi");
  const std::vector<RecordedPacket> written = WrittenRecords(rec);
  const auto pictures = static_cast<size_t>(
      std::count_if(written.begin(), written.end(), [](const RecordedPacket& r) { return r.stream == 0; }));
  for (const int64_t pauseMs : {int64_t{10} * 60 * 1000, c.nightMs}) {
    SCOPED_TRACE(pauseMs);
    Rewrite(rec, dir / "pause.avi", [pauseMs](RecordedPacket& r, size_t) {
      if (r.ms >= 2000) r.ms += pauseMs;
    });
    ASSERT_EQ(Convert(dir / "pause.avi", dir / "pause.mp4"), ConvertStatus::kConverted);
    const double resumed = 2.0 + pauseMs / 1000.0;
    const Heard sound = Listen(dir / "pause.mp4", 3.0, 2.2, resumed - 0.2);
    ASSERT_GT(sound.rate, 0);
    EXPECT_NEAR(sound.lastLoudBefore, 2.0, 0.05);
    EXPECT_LT(sound.quietPeak, 1e-3) << "the pause is silent";
    EXPECT_NEAR(sound.firstLoudFrom, resumed, 0.05) << "the sound after the pause is late or early";
    EXPECT_NEAR(double(sound.samples) / sound.rate, resumed + 3.0, 0.2);
    auto probe = Probe(dir / "pause.mp4");
    EXPECT_NEAR(std::stod(probe["audio"]["duration"]), std::stod(probe["video"]["duration"]), 0.2);
    const VideoTrack track = ReadVideoTrack(dir / "pause.mp4");
    EXPECT_EQ(track.ptsMs.size(), pictures) << "pictures lost";
    const auto after = std::find_if(track.ptsMs.begin(), track.ptsMs.end(), [](int64_t ms) { return ms >= 2000; });
    ASSERT_NE(after, track.ptsMs.end());
    EXPECT_NEAR(double(*after) / 1000.0, resumed, 0.05) << "the first picture after the pause";
    // The night's silence is the ten minutes' packets over again: decoding
    // hours of it once more would add nothing.
    if (pauseMs < 3600 * 1000) {
      EXPECT_EQ(DecodeErrors(dir / "pause.mp4"), "");
    }
  }
}

// The pause's length is the gap before the picture after it, not the time
// that picture is shown: one last picture an hour after the others lasts a
// frame, and the video ends an hour and a frame after the one before it.
TEST(Engine, APictureAfterAPauseIsShownForAFrameNotForThePause) {
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "cam.avi");
  const std::vector<RecordedPacket> written = WrittenRecords(rec);
  size_t last = 0;
  int64_t beforeLastMs = 0;
  int64_t firstKeyMs = -1;
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i].stream != 0) continue;
    if (firstKeyMs < 0 && written[i].key) firstKeyMs = written[i].ms;
    beforeLastMs = written[last].ms;
    last = i;
  }
  ASSERT_GE(firstKeyMs, 0);
  constexpr int64_t kPauseMs = 3600 * 1000;
  Rewrite(rec, dir / "late.avi", [&](RecordedPacket& r, size_t i) {
    if (i == last) r.ms += kPauseMs;
  });
  ASSERT_EQ(Convert(dir / "late.avi", dir / "late.mp4"), ConvertStatus::kConverted);
  auto probe = Probe(dir / "late.mp4");
  const double lastShownAt = double(written[last].ms + kPauseMs) / 1000.0;
  const double frame = double(written[last].ms - beforeLastMs) / 1000.0;
  EXPECT_NEAR(std::stod(probe["video"]["duration"]), lastShownAt + frame - double(firstKeyMs) / 1000.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Engine, SoundTiming,
                         ::testing::Values(TimingCase{"MuLaw", AudioCodec::MuLaw, 8000, 13 * 3600 * 1000},
                                           TimingCase{"Aac16k", AudioCodec::Aac, 16000, 13 * 3600 * 1000},
                                           // A shorter night: the sanitizers' allocator copies the
                                           // muxer's growing index at every step, for minutes.
                                           TimingCase{"Aac48k", AudioCodec::Aac, 48000, 4 * 3600 * 1000}),
                         [](const auto& timingInfo) { return std::string(timingInfo.param.name); });

// The MP4's sound ends where the recording's does, whatever the length and
// however many threads encode it: the encoder's last packets come out at the
// end of a stream and of the last stretch alike.
TEST(Engine, TheSoundEndsWhereTheRecordingsDoesWithAnyNumberOfThreads) {
  TempFolder dir;
  for (const double seconds : {2.0, 3.0, 4.0, 5.0}) {
    const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, seconds), dir / "cam.avi");
    const size_t in = DecodeRecordedAudio(rec).planes.at(0).size();
    for (const int encoders : {1, 2}) {
      SCOPED_TRACE(std::to_string(seconds) + " s, " + std::to_string(encoders) + " encoding threads");
      ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4", nullptr, encoders), ConvertStatus::kConverted);
      // Whole AAC frames of 1024 samples: the last one padded.
      EXPECT_NEAR(double(DecodeAudio(dir / "cam.mp4").planes.at(0).size()), double(in), 1024.0);
      fs::remove(dir / "cam.mp4");
    }
  }
}

// Silence costs the MP4 a sample per AAC frame, so one MP4 takes at most 18
// hours of it, whatever the rate. A clock that steps 10 hours every second of
// a 6 s recording: the first step is silence, the steps after it no longer
// fit and are stretched over, the sound after each still at the time of its
// pictures. A step of a month, longer than the pictures' track takes in one
// step, is a damaged time: the sound goes on from the sound before it.
TEST(Engine, GapsBeyondTheSilenceAnMp4TakesAreStretchedOver) {
  constexpr int64_t kHourMs = 3600 * 1000;
  const struct {
    const char* name;
    std::function<int64_t(int64_t)> step;  // how much later a record at ms goes
    double filledHours;
    double soundHours;  // the sound's length in the MP4 less the recording's 6 s
  } steps[] = {
      {"10 hours every second", [](int64_t ms) { return ms / 1000 * 10 * kHourMs; }, 10, 5 * 10},
      {"a month at 3 s", [](int64_t ms) { return ms >= 3000 ? 30 * 24 * kHourMs : 0; }, 0, 0},
  };
  for (const auto& [audio, rate] : {std::pair{AudioCodec::MuLaw, 8000}, std::pair{AudioCodec::Aac, 16000}}) {
    SCOPED_TRACE(rate);
    TempFolder dir;
    const auto rec = Write(SmallRecording(VideoCodec::H264, audio, rate, 1, 6.0), dir / "cam.avi");
    for (const auto& k : steps) {
      SCOPED_TRACE(k.name);
      Rewrite(rec, dir / "steps.avi", [&](RecordedPacket& r, size_t) { r.ms += k.step(r.ms); });
      ASSERT_EQ(Convert(dir / "steps.avi", dir / "steps.mp4"), ConvertStatus::kConverted);
      auto probe = Probe(dir / "steps.mp4");
      EXPECT_NEAR(std::stod(probe["audio"]["duration"]), k.soundHours * 3600 + 6.0, 0.2);
      // The packets: the silence put in, a frame of 1024 samples each, and a
      // few more at each step, where the encoder settles before the stretch.
      const double frames = std::stod(probe["audio"]["nb_frames"]);
      EXPECT_NEAR(frames, (k.filledHours * 3600 + 6.0) * rate / 1024, 50);
    }
  }
}

// The sound is encoded as one stream, or a stretch at a time on several
// threads whose stretches are joined: either way a steady tone of 40 s,
// converted, has no click, gap or dent anywhere. Each 32 ms of the MP4's
// sound against the recording's own, at the lag that matches them best: a
// join that repeats, drops or mismatches even a frame of sound leaves a block
// far below the rest.
TEST_P(SoundTiming, ASteadyToneStaysCleanThroughout) {
  const TimingCase& c = GetParam();
  TempFolder dir;
  // A pitch whose period does not divide a frame: a frame too many or too few shows as a jump in phase.
  synth::SyntheticOptions tone = SmallRecording(VideoCodec::H264, c.audio, c.rate, 1, 40.0);
  tone.toneHz = 997;
  const auto rec = Write(tone, dir / "tone.avi");
  const DecodedAudio in = DecodeRecordedAudio(rec);
  const std::vector<float>& a = in.planes.at(0);
  ASSERT_GT(a.size(), static_cast<size_t>(c.rate) * 39);
  const auto at = [](const std::vector<float>& v, int64_t i) {
    return i >= 0 && static_cast<size_t>(i) < v.size() ? double(v[static_cast<size_t>(i)]) : 0.0;
  };
  std::vector<std::vector<float>> heard;
  for (const int encoders : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(encoders) + " encoding threads");
    const fs::path mp4 = dir / ("tone" + std::to_string(encoders) + ".mp4");
    ASSERT_EQ(Convert(dir / "tone.avi", mp4, nullptr, encoders), ConvertStatus::kConverted);
    const DecodedAudio out = DecodeAudio(mp4);
    ASSERT_EQ(out.rate, c.rate);
    const std::vector<float>& b = out.planes.at(0);
    EXPECT_NEAR(double(b.size()) / c.rate, double(a.size()) / c.rate, 0.2);
    int bestLag = 0;
    double bestDot = -1e300;
    for (int lag = -64; lag <= 64; ++lag) {
      double dot = 0;
      for (int64_t i = c.rate; i < 2 * c.rate; ++i) dot += at(a, i) * at(b, i + lag);
      // A periodic sound matches at every period: the nearest of the best.
      if (dot > bestDot * 1.001 || (dot > bestDot * 0.999 && std::abs(lag) < std::abs(bestLag))) {
        bestDot = std::max(dot, bestDot);
        bestLag = lag;
      }
    }
    const int64_t block = c.rate / 32;
    double worst = 1e300;
    int64_t worstAt = -1;
    for (int64_t from = c.rate / 2; from + block < static_cast<int64_t>(a.size()) - c.rate / 2; from += block) {
      double sig = 0, err = 0;
      for (int64_t i = from; i < from + block; ++i) {
        sig += at(a, i) * at(a, i);
        err += (at(a, i) - at(b, i + bestLag)) * (at(a, i) - at(b, i + bestLag));
      }
      const double snr = 10 * std::log10(sig / std::max(err, 1e-20));
      if (snr < worst) {
        worst = snr;
        worstAt = from;
      }
    }
    // A join that lost its warm-up falls to 6-13 dB here. The recording's own
    // AAC leaves a few blocks near 19 dB, G.711 none below 50.
    EXPECT_GT(worst, c.audio == AudioCodec::Aac ? 15.0 : 40.0) << "at " << double(worstAt) / c.rate << " s (lag " << bestLag << ")";
    EXPECT_EQ(DecodeErrors(mp4), "");
    heard.push_back(b);
  }
  // The stretches do not depend on how many threads encode them: two, or
  // more than a machine has cores, give the same sound.
  EXPECT_TRUE(heard.at(1) == heard.at(2));
}

// A camera that sends its parameter sets once, in a record of their own just
// before the first key frame, and never again.
TEST(Engine, ParameterSetsInTheirOwnRecordBeforeTheKeyFrame) {
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0), dir / "cam.avi");
  recwriter::RecordingWriter w;
  ASSERT_TRUE(w.Create((dir / "sets.avi").string(), rec.header));
  bool first = true;
  for (const auto& r : WrittenRecords(rec)) {
    std::vector<uint8_t> sets, rest;
    for (const auto& nal : SplitAnnexB(r.data)) {
      const int type = nal.at(0) & 0x1F;
      auto& to = (type == 7 || type == 8) ? sets : rest;
      to.insert(to.end(), {0, 0, 0, 1});
      to.insert(to.end(), nal.begin(), nal.end());
    }
    const int64_t ts = synth::kDefaultStartMs + r.ms;
    if (r.stream == 1) {
      ASSERT_TRUE(w.Write(recwriter::kAudio, ts, r.data.data(), static_cast<uint32_t>(r.data.size())));
      continue;
    }
    if (first && !sets.empty()) {
      ASSERT_TRUE(w.Write(recwriter::kVideo, ts, sets.data(), static_cast<uint32_t>(sets.size())));
      first = false;
    }
    ASSERT_TRUE(w.Write(r.key ? recwriter::kKeyFrame : recwriter::kVideo, ts, rest.data(),
                        static_cast<uint32_t>(rest.size())));
  }
  ASSERT_TRUE(w.Close());
  ASSERT_FALSE(first) << "the recording had no parameter sets to move";

  ASSERT_EQ(Convert(dir / "sets.avi", dir / "sets.mp4"), ConvertStatus::kConverted);
  EXPECT_EQ(Probe(dir / "sets.mp4")["video"]["width"], "160");
  EXPECT_EQ(DecodeErrors(dir / "sets.mp4"), "");
}

// A header without a picture size: the size comes from the parameter sets.
TEST(Engine, PictureSizeFromTheParameterSetsWhenTheHeaderHasNone) {
  TempFolder dir;
  for (const VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
    const std::string name = codec == VideoCodec::H264 ? "avc" : "hevc";
    SCOPED_TRACE(name);
    const auto rec = Write(SmallRecording(codec, AudioCodec::MuLaw, 8000, 1, 1.0), dir / (name + ".avi"));
    Rewrite(rec, dir / (name + "0.avi"), [](RecordedPacket&, size_t) {}, [](recwriter::FileHeader& h) {
      h.width = 0;
      h.height = 0;
    });
    std::string detail;
    ASSERT_EQ(Convert(dir / (name + "0.avi"), dir / (name + "0.mp4"), &detail), ConvertStatus::kConverted) << detail;
    auto probe = Probe(dir / (name + "0.mp4"));
    EXPECT_EQ(probe["video"]["width"], "160");
    EXPECT_EQ(probe["video"]["height"], "120");
    EXPECT_EQ(DecodeErrors(dir / (name + "0.mp4")), "");
  }
}

// A camera whose sequence parameter set is damaged in every record: the MP4
// could not describe its video (an empty avcC/hvcC that players refuse), so
// the recording is refused as having no usable video, and nothing is left.
TEST(Engine, DamagedSequenceParameterSetIsRefusedWithoutAnMp4) {
  struct Case {
    const char* name;
    VideoCodec codec;
    size_t keep;  // bytes of the set left, its header included
  };
  const Case cases[] = {
      {"avc", VideoCodec::H264, 2},
      {"hevc", VideoCodec::H265, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const bool hevc = c.codec == VideoCodec::H265;
    const auto rec = Write(SmallRecording(c.codec, AudioCodec::MuLaw, 8000, 1, 1.0), dir / "cam.avi");
    int damaged = 0;
    Rewrite(rec, dir / "bad.avi", [&](RecordedPacket& r, size_t) {
      if (r.stream != 0) return;
      std::vector<uint8_t> out;
      for (auto nal : SplitAnnexB(r.data)) {
        const bool sps = hevc ? ((nal.at(0) >> 1) & 0x3F) == 33 : (nal.at(0) & 0x1F) == 7;
        if (sps) {
          nal.resize(c.keep);
          ++damaged;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
      }
      r.data = out;
    });
    ASSERT_GT(damaged, 0) << "the recording had no sequence parameter set to damage";
    std::string detail;
    EXPECT_EQ(Convert(dir / "bad.avi", dir / "bad.mp4", &detail), ConvertStatus::kNoVideo) << detail;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.avi", "cam.avi"}));
  }
}

// G.711 is 8 kHz by definition: whatever rate the header claims (cameras
// write 0, 1 or 16000 there), the MP4 holds the recorded sound at its length
// and pitch.
// The recording's sound starts with its first picture in the MP4, as the
// camera captured them. An AAC decoder gives first a frame of the encoder's
// delay (1024 samples) that is no sound of the recording; kept, it put the
// sound that much behind the pictures (64 ms at 16 kHz).
TEST(Engine, SoundStartsWithThePicturesWhateverItsCodec) {
  struct Case {
    const char* name;
    AudioCodec audio;
    int rate;
  };
  const Case cases[] = {{"G.711", AudioCodec::MuLaw, 8000}, {"AAC 16 kHz", AudioCodec::Aac, 16000},
                        {"AAC 44.1 kHz", AudioCodec::Aac, 44100}};
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(SmallRecording(VideoCodec::H264, c.audio, c.rate, 1, 2.0), dir / "cam.avi");
    ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4"), ConvertStatus::kConverted);
    auto probe = Probe(dir / "cam.mp4");
    const DecodedAudio sound = DecodeAudio(dir / "cam.mp4");
    ASSERT_GT(sound.Samples(), 0);
    // The tone's first loud sample, on the pictures' clock.
    const auto& x = sound.planes[0];
    const auto loud = std::find_if(x.begin(), x.end(), [](float v) { return std::fabs(v) > 0.2f; });
    ASSERT_NE(loud, x.end());
    const double onsetMs = double(loud - x.begin()) * 1000.0 / sound.rate +
                           1000.0 * (std::stod(probe["audio"]["start_time"]) - std::stod(probe["video"]["start_time"]));
    EXPECT_NEAR(onsetMs, 0.0, 8.0) << "the sound against the first picture";
  }
}

TEST(Engine, G711SoundKeepsItsLengthWhateverTheHeaderRate) {
  TempFolder dir;
  const auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::ALaw, 8000, 1, 2.0), dir / "cam.avi");
  const double recorded = double(rec.audioSamples) / 8000;
  for (const int headerRate : {1, 0, 16000, 44100}) {
    SCOPED_TRACE(headerRate);
    const fs::path odd = dir / ("rate" + std::to_string(headerRate) + ".avi");
    const fs::path out = dir / ("rate" + std::to_string(headerRate) + ".mp4");
    Rewrite(rec, odd, [](RecordedPacket&, size_t) {}, [&](recwriter::FileHeader& h) { h.sampleRate = headerRate; });
    ASSERT_EQ(Convert(odd, out), ConvertStatus::kConverted);
    const DecodedAudio sound = DecodeAudio(out);
    ASSERT_GT(sound.rate, 0);
    EXPECT_NEAR(double(sound.Samples()) / sound.rate, recorded, 0.13) << "seconds of sound";
    EXPECT_NEAR(ToneFrequency(sound.planes.at(0), sound.rate), 1000.0, 5.0);
  }
}

// A write that fails on the way (the disk is full) leaves nothing under the
// output name and no temporary file.
TEST(Engine, WriteFailureLeavesNoHalfFile) {
  TempFolder dir;
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 20.0);
  Write(options, dir / "cam.avi");
  ASSERT_GT(fs::file_size(dir / "cam.avi"), 200'000u);

  // A file size limit stands in for a full disk: writes past it fail with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string detail;
  const ConvertStatus status = Convert(dir / "cam.avi", dir / "cam.mp4", &detail);
  ::setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_EQ(status, ConvertStatus::kWriteFailed);
  EXPECT_FALSE(detail.empty());
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"cam.avi"}));
}

}  // namespace

namespace {

// An output name already taken by a file the user has made read-only: the
// conversion is refused and the file stays as it was, whether it was
// read-only before the conversion began or became so while it ran. A
// writable file of that name is replaced, as asked.
TEST(Engine, ReadOnlyOutputIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* name;
    fs::perms mode;
    bool duringConversion;
    ConvertStatus status;
  };
  const Case cases[] = {
      {"ReadOnly", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false,
       ConvertStatus::kOutputReadOnly},
      {"NoPermissionAtAll", fs::perms::none, false, ConvertStatus::kOutputReadOnly},
      {"MadeReadOnlyWhileConverting", fs::perms::owner_read, true, ConvertStatus::kOutputReadOnly},
      {"Writable", fs::perms::owner_read | fs::perms::owner_write, false, ConvertStatus::kConverted},
  };
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0), dir / "cam.avi");
  auto slow = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 300.0);
  slow.fast = true;
  Write(slow, dir / "long.avi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / (std::string(c.name) + ".mp4");
    const std::string earlier = "an earlier export the user keeps";
    std::ofstream(out) << earlier;
    std::string detail;
    ConvertStatus status;
    if (c.duringConversion) {
      CConvertEngine engine;
      ASSERT_TRUE(engine.Start((dir / "long.avi").string(), out.string()));
      fs::permissions(out, c.mode);
      engine.WaitEnd(kForever);
      status = engine.Status();
    } else {
      fs::permissions(out, c.mode);
      status = Convert(dir / "cam.avi", out, &detail);
    }
    EXPECT_EQ(status, c.status);
    const auto bytes = ReadBytes(out);
    if (c.status == ConvertStatus::kConverted) {
      EXPECT_EQ(DecodeErrors(out), "");
      continue;
    }
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == earlier) << "the earlier file was replaced";
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, c.mode) << "its permissions are kept too";
    EXPECT_NE(std::string(ConvertStatusText(status)).find("read-only"), std::string::npos);
  }
  EXPECT_EQ(dir.Names().size(), 2u + std::size(cases)) << "no temporary file left behind";
}

// H.265 is tagged "hvc1", with every parameter set in the sample description
// (each array marked complete), the form that common players insist on;
// H.264 stays "avc1".
TEST(Engine, HevcIsTaggedHvc1WithItsParameterSetsInTheSampleDescription) {
  TempFolder dir;
  for (const VideoCodec codec : {VideoCodec::H265, VideoCodec::H264}) {
    const bool hevc = codec == VideoCodec::H265;
    SCOPED_TRACE(hevc ? "hevc" : "avc");
    const fs::path src = dir / (hevc ? "hevc.avi" : "avc.avi");
    const fs::path out = dir / (hevc ? "hevc.mp4" : "avc.mp4");
    Write(SmallRecording(codec, AudioCodec::MuLaw, 8000, 1, 1.0), src);
    ASSERT_EQ(Convert(src, out), ConvertStatus::kConverted);
    EXPECT_EQ(Probe(out)["video"]["codec_tag_string"], hevc ? "hvc1" : "avc1");
    EXPECT_EQ(DecodeErrors(out), "");
    if (!hevc) continue;

    const VideoTrack track = ReadVideoTrack(out);
    const auto& c = track.extradata;
    ASSERT_GE(c.size(), 23u);
    std::vector<int> types;
    size_t i = 23;
    for (int a = 0; a < c[22] && i + 3 <= c.size(); ++a) {
      EXPECT_TRUE(c[i] & 0x80) << "array of NAL type " << (c[i] & 0x3F) << " is not marked complete";
      types.push_back(c[i] & 0x3F);
      const int count = c[i + 1] << 8 | c[i + 2];
      i += 3;
      for (int k = 0; k < count && i + 2 <= c.size(); ++k) i += 2 + size_t(c[i] << 8 | c[i + 1]);
    }
    EXPECT_EQ(types, (std::vector<int>{32, 33, 34})) << "VPS, SPS and PPS";
  }
}

// The recording's start (the camera's time of its first picture) is the
// MP4's creation time in UTC, so the footage keeps its date in every tool;
// a camera clock that counts from its own start gives no date rather than 1970.
TEST(Engine, RecordingStartIsTheCreationTime) {
  struct Case {
    const char* name;
    int64_t startMs;
    const char* creation;  // as ffprobe shows it; empty: none
  };
  const Case cases[] = {
      {"Default", synth::kDefaultStartMs, "2026-12-14T09:00:00.000000Z"},
      // The MP4 keeps whole seconds: the second in which the first picture was taken.
      {"WithinASecond", 1'700'000'123'956, "2023-11-14T22:15:23.000000Z"},
      {"ClockFromPowerOn", 5'000, ""},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1.0);
    options.startMs = c.startMs;
    Write(options, dir / "cam.avi");
    ASSERT_EQ(Convert(dir / "cam.avi", dir / "cam.mp4"), ConvertStatus::kConverted);
    auto probe = Probe(dir / "cam.mp4");
    EXPECT_EQ(probe["format"]["tag:creation_time"], c.creation);
  }
}

}  // namespace
