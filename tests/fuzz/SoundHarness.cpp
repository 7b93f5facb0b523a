// The sound decoder of recordings, fed the audio records of a recording as
// the reader hands them out. The header bytes no reader interprets choose
// what the caller asks for: byte 4 the sample format, byte 5 the rate, byte 6
// the channels, and flag bit 0x04 a reset at every key frame (as a seek does).
// Every sample handed to the sink is read, so a buffer shorter than the count
// it comes with shows.
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/samplefmt.h>
}

#include "platform/FfmpegPtr.h"
#include "recording/PrivateFile.h"
#include "recording/RecordSound.h"
#include "tests/fuzz/FuzzHarness.h"

namespace {

constexpr AVSampleFormat kFormats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLT,
                                       AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_U8};
constexpr int kRates[] = {0, 8000, 16000, 22050, 44100, 48000, 11025, 96000};
constexpr int kChannels[] = {0, 1, 2, 6};
// Enough to cover the sound of any seed, little enough to keep a run short.
constexpr int kMaxRecords = 4000;

using Packet = ffmpeg::PacketPtr;

// Keeps the reads of the delivered samples from being optimised away.
volatile unsigned g_touched = 0;

template <typename T, size_t N>
T Pick(const T (&table)[N], uint8_t byte) {
  return table[byte % N];
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  if (size < 64) return 0;
  const std::string path = fuzz::WriteScratch("sound.avi", data, size);
  CPrivateFile reader;
  if (!reader.OpenRecord(path.c_str()) || !CRecordSound::Supported(reader.m_nAudioCodecID)) return 0;

  CRecordSound::Output out;
  out.format = Pick(kFormats, data[4]);
  out.rate = Pick(kRates, data[5]);
  out.channels = Pick(kChannels, data[6]);
  const bool resetAtKeyFrames = (data[7] & 0x04) != 0;

  CRecordSound sound;
  if (!sound.Open(reader.m_nAudioCodecID, reader.m_nSampleRate, reader.m_nChannels, out)) return 0;
  const RecordSoundFormat expected = sound.Expected();
  fuzz::Check(expected.rate > 0 && expected.channels > 0, "no format to open a sound device with");

  const CRecordSound::Sink sink = [&](uint8_t* const* planes, int samples, int64_t) {
    fuzz::Check(samples > 0, "an empty delivery");
    const int channels = sound.Out().channels;
    const int rate = sound.Out().rate;
    fuzz::Check(channels > 0 && rate > 0, "samples delivered before the output format is known");
    const bool planar = av_sample_fmt_is_planar(out.format) != 0;
    const int planeCount = planar ? channels : 1;
    const size_t bytes = static_cast<size_t>(samples) * static_cast<size_t>(av_get_bytes_per_sample(out.format)) *
                         static_cast<size_t>(planar ? 1 : channels);
    unsigned sum = 0;
    for (int p = 0; p < planeCount; ++p) {
      fuzz::Check(planes[p] != nullptr, "a missing plane");
      for (size_t i = 0; i < bytes; ++i) sum += planes[p][i];
    }
    g_touched = g_touched + sum;
    return true;
  };

  for (int n = 0; n < kMaxRecords; ++n) {
    Packet pkt{reader.ReadPacket()};
    if (!pkt) break;
    if (pkt->stream_index == 1) {
      fuzz::Check(sound.Decode(pkt.get(), sink), "the sink was not asked to stop, yet decoding stopped");
    } else if (resetAtKeyFrames && (pkt->flags & AV_PKT_FLAG_KEY)) {
      sound.Reset();
    }
  }
  fuzz::Check(sound.Flush(sink), "flushing stopped without the sink asking");
  const RecordSoundFormat decoded = sound.Decoded();
  fuzz::Check((decoded.rate == 0) == (decoded.channels == 0), "half a decoded format");
  return 0;
}
