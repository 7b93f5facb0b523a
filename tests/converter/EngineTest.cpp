#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "converter/ConvertEngine.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

constexpr int64_t kForever = -1;

ConvertStatus Convert(const fs::path& src, const fs::path& dst, std::string* detail = nullptr) {
  CConvertEngine engine;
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
  const DecodedAudio recorded = DecodeRecordedAudio(dir / "cam.avi", p.audio, p.rate);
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

}  // namespace
