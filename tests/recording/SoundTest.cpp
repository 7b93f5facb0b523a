// The sound of recordings as the shared decoder gives it: the right rate
// whatever the header claims, AAC with and without ADTS, and a format change
// in the middle of a recording that loses nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/PrivateFile.h"
#include "recording/RecordFormat.h"
#include "recording/RecordSound.h"
#include "tools/synth/SynthMedia.h"

namespace {

namespace fs = std::filesystem;

// Output of the tests: mono float at 16 kHz, so lengths compare in one unit.
constexpr int kOutRate = 16000;

synth::SyntheticOptions Small(synth::AudioCodec codec, int rate, int channels) {
  synth::SyntheticOptions o;
  o.video = synth::VideoCodec::H264;
  o.audio = codec;
  o.sampleRate = rate;
  o.channels = channels;
  o.seconds = 2;
  o.width = 160;
  o.height = 120;
  o.gop = 25;
  o.toneHz = 1000;
  o.amplitude = 0.5;
  return o;
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "/sound_" + std::to_string(::getpid()) + "_" + name;
}

// Overwrites the sample rate a recording's header claims.
void PatchHeaderRate(const std::string& path, int32_t rate) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  uint8_t bytes[4];
  recfmt::Put32(bytes, static_cast<uint32_t>(rate));
  std::fseek(f, recfmt::head::kSampleRate, SEEK_SET);
  std::fwrite(bytes, 1, 4, f);
  std::fclose(f);
}

struct AudioRecords {
  int codecId = 0;
  int headerRate = 0;
  int channels = 0;
  std::vector<ffmpeg::PacketPtr> packets;
};

AudioRecords ReadAudio(const std::string& path, bool stripAdts) {
  AudioRecords out;
  CPrivateFile reader;
  if (!reader.OpenRecord(path.c_str())) return out;
  out.codecId = reader.m_nAudioCodecID;
  out.headerRate = reader.m_nSampleRate;
  out.channels = reader.m_nChannels;
  while (AVPacket* raw = reader.ReadPacket()) {
    ffmpeg::PacketPtr pkt(raw);
    if (pkt->stream_index != 1) continue;
    if (stripAdts && pkt->size > 9 && pkt->data[0] == 0xFF) {
      const int head = (pkt->data[1] & 1) ? 7 : 9;
      ffmpeg::PacketPtr bare(av_packet_alloc());
      av_new_packet(bare.get(), pkt->size - head);
      std::memcpy(bare->data, pkt->data + head, static_cast<size_t>(pkt->size - head));
      bare->pts = bare->dts = pkt->pts;
      pkt = std::move(bare);
    }
    out.packets.push_back(std::move(pkt));
  }
  return out;
}

struct Collected {
  std::vector<float> samples;
  CRecordSound::Sink Sink() {
    return [this](uint8_t* const* planes, int n, int64_t) {
      const auto* p = reinterpret_cast<const float*>(planes[0]);
      samples.insert(samples.end(), p, p + n);
      return true;
    };
  }
};

double Frequency(const std::vector<float>& s, size_t from, size_t to, int rate) {
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

struct SoundCase {
  const char* name;
  synth::AudioCodec codec;
  int writtenRate;    // the rate the sound really has
  int channels;
  int headerRate;     // what the header claims; -1: the written rate
  bool stripAdts;     // AAC records without their ADTS headers
  RecordSoundFormat expected;  // before any record
  RecordSoundFormat decoded;
};

class RecordSoundCases : public ::testing::TestWithParam<SoundCase> {};

TEST_P(RecordSoundCases, DecodesAtTheTrueRateWhateverTheHeaderClaims) {
  const SoundCase& c = GetParam();
  const std::string path = TempPath(c.name);
  std::string error;
  const auto rec = synth::WriteSynthetic(Small(c.codec, c.writtenRate, c.channels), path, &error);
  ASSERT_TRUE(rec) << error;
  if (c.headerRate >= 0) PatchHeaderRate(path, c.headerRate);
  AudioRecords audio = ReadAudio(path, c.stripAdts);
  ::unlink(path.c_str());
  ASSERT_FALSE(audio.packets.empty());

  CRecordSound sound;
  ASSERT_TRUE(sound.Open(audio.codecId, audio.headerRate, audio.channels, {AV_SAMPLE_FMT_FLT, kOutRate, 1}));
  EXPECT_EQ(sound.Expected().rate, c.expected.rate);
  EXPECT_EQ(sound.Expected().channels, c.expected.channels);
  Collected out;
  for (const auto& pkt : audio.packets) ASSERT_TRUE(sound.Decode(pkt.get(), out.Sink()));
  ASSERT_TRUE(sound.Flush(out.Sink()));
  EXPECT_EQ(sound.Decoded().rate, c.decoded.rate);
  EXPECT_EQ(sound.Decoded().channels, c.decoded.channels);

  // Every recorded sample comes out, at its true speed, but AAC's first
  // frame: the encoder's delay, which is no sound of the recording.
  const int64_t delay = c.codec == synth::AudioCodec::Aac ? rec->samplesPerAudioRecord : 0;
  const double seconds = static_cast<double>(rec->audioSamples - delay) / c.writtenRate;
  EXPECT_NEAR(static_cast<double>(out.samples.size()), seconds * kOutRate, 0.01 * kOutRate);
  EXPECT_NEAR(Frequency(out.samples, out.samples.size() / 4, out.samples.size() * 3 / 4, kOutRate), 1000, 10);
}

using synth::AudioCodec;
INSTANTIATE_TEST_SUITE_P(
    Sound, RecordSoundCases,
    ::testing::Values(
        SoundCase{"mulaw", AudioCodec::MuLaw, 8000, 1, -1, false, {8000, 1}, {8000, 1}},
        SoundCase{"mulaw_header_rate_1", AudioCodec::MuLaw, 8000, 1, 1, false, {8000, 1}, {8000, 1}},
        SoundCase{"alaw_header_rate_16000", AudioCodec::ALaw, 8000, 1, 16000, false, {8000, 1}, {8000, 1}},
        SoundCase{"alaw_header_rate_0", AudioCodec::ALaw, 8000, 1, 0, false, {8000, 1}, {8000, 1}},
        SoundCase{"aac_adts", AudioCodec::Aac, 16000, 1, -1, false, {16000, 2}, {16000, 1}},
        SoundCase{"aac_adts_header_rate_0", AudioCodec::Aac, 8000, 1, 0, false, {16000, 2}, {8000, 1}},
        SoundCase{"aac_adts_header_rate_wrong", AudioCodec::Aac, 8000, 2, 44100, false, {44100, 2}, {8000, 2}},
        SoundCase{"aac_bare", AudioCodec::Aac, 16000, 2, -1, true, {16000, 2}, {16000, 2}},
        SoundCase{"aac_bare_header_rate_0", AudioCodec::Aac, 16000, 2, 0, true, {16000, 2}, {16000, 2}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A camera that changes its sound format on the way (a setting changed while
// recording): the resampler follows, and what the old one still held is not lost.
TEST(RecordSound, FollowsAFormatChangeWithoutLosingSound) {
  const std::string first = TempPath("change_8k"), second = TempPath("change_16k");
  std::string error;
  const auto a = synth::WriteSynthetic(Small(AudioCodec::Aac, 8000, 1), first, &error);
  ASSERT_TRUE(a) << error;
  const auto b = synth::WriteSynthetic(Small(AudioCodec::Aac, 16000, 2), second, &error);
  ASSERT_TRUE(b) << error;
  AudioRecords partA = ReadAudio(first, false), partB = ReadAudio(second, false);
  ::unlink(first.c_str());
  ::unlink(second.c_str());

  CRecordSound sound;
  ASSERT_TRUE(sound.Open(partA.codecId, 8000, 2, {AV_SAMPLE_FMT_FLT, kOutRate, 1}));
  Collected out;
  for (const auto& pkt : partA.packets) ASSERT_TRUE(sound.Decode(pkt.get(), out.Sink()));
  const size_t atChange = out.samples.size();
  EXPECT_EQ(sound.Decoded().rate, 8000);
  for (const auto& pkt : partB.packets) ASSERT_TRUE(sound.Decode(pkt.get(), out.Sink()));
  ASSERT_TRUE(sound.Flush(out.Sink()));
  EXPECT_EQ(sound.Decoded().rate, 16000);
  EXPECT_EQ(sound.Decoded().channels, 2);

  // All but the first frame, the encoder's delay. The second encoder's delay
  // cannot be told from sound in the middle of a recording: it is kept.
  const double seconds = static_cast<double>(a->audioSamples - a->samplesPerAudioRecord) / 8000 +
                         static_cast<double>(b->audioSamples) / 16000;
  EXPECT_NEAR(static_cast<double>(out.samples.size()), seconds * kOutRate, 0.01 * kOutRate);
  // Both halves keep their pitch: neither plays at the other's rate.
  EXPECT_NEAR(Frequency(out.samples, atChange / 4, atChange * 3 / 4, kOutRate), 1000, 10);
  const size_t rest = out.samples.size() - atChange;
  EXPECT_NEAR(Frequency(out.samples, atChange + rest / 4, atChange + rest * 3 / 4, kOutRate), 1000, 10);
}

TEST(RecordSound, RefusesWhatIsNotRecordingSound) {
  CRecordSound sound;
  EXPECT_FALSE(sound.Open(0, 8000, 1, {}));
  EXPECT_FALSE(sound.Open(AV_CODEC_ID_MP3, 8000, 1, {}));
}

}  // namespace
