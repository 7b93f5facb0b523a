#pragma once
// Pieces shared by the synthetic and the file-based writers.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "platform/FfmpegPtr.h"
#include "tools/synth/SynthMedia.h"

namespace synth::detail {

struct BsfFree {
  void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct FifoFree {
  void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
using CodecContextPtr = ffmpeg::CodecContextPtr;
using FramePtr = ffmpeg::FramePtr;
using PacketPtr = ffmpeg::PacketPtr;
using FormatInputPtr = ffmpeg::InputFormatPtr;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFree>;
using SwrPtr = ffmpeg::SwrPtr;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

std::string AvError(int err);

// One compressed frame on its way to a record; ms counts from the start of
// its stream's content (the writer adds the wall-clock start).
struct MediaPacket {
  std::vector<uint8_t> data;
  bool key = false;
  int64_t ms = 0;
  int samples = 0;  // audio: samples per channel
};

class PacketSource {
 public:
  virtual ~PacketSource() = default;
  // 1: a packet, 0: end of stream, -1: failure (see Error()).
  virtual int Next(MediaPacket& out) = 0;
  const std::string& Error() const { return m_error; }

 protected:
  int Fail(std::string text) {
    m_error = std::move(text);
    return -1;
  }
  std::string m_error;
};

// Encodes PCM of any layout into recording audio records: G.711 records of
// recordMs, or AAC frames with ADTS headers.
class AudioEncoder {
 public:
  AudioEncoder() = default;
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;
  ~AudioEncoder();
  bool Open(AudioCodec codec, int rate, int channels, int recordMs, std::string* error);
  // Queues samples of any format, rate and layout (converted on the way in).
  bool Push(const AVFrame* frame, std::string* error);
  // No more input: the rest comes out by Pull.
  bool Finish(std::string* error);
  // 1: a record, 0: none ready now (or at all, after Finish).
  int Pull(MediaPacket& out, std::string* error);
  int SamplesPerRecord() const { return m_frameSamples; }
  int Rate() const { return m_rate; }

 private:
  bool FlushConverter(std::string* error);
  bool EncodeFromFifo(bool all, std::string* error);
  bool Drain(std::string* error);

  AudioCodec m_codec = AudioCodec::None;
  int m_rate = 0;
  int m_channels = 0;
  int m_frameSamples = 0;
  int64_t m_nextSample = 0;
  int64_t m_outSample = 0;
  bool m_finished = false;
  CodecContextPtr m_enc;
  SwrPtr m_swr;
  int m_swrInRate = 0;
  AVSampleFormat m_swrInFormat = AV_SAMPLE_FMT_NONE;
  AVChannelLayout m_swrInLayout{};
  FifoPtr m_fifo;
  FramePtr m_frame;
  PacketPtr m_pkt;
  std::deque<MediaPacket> m_ready;
};

// The 7-byte ADTS header for one AAC frame of payloadSize bytes.
void MakeAdtsHeader(uint8_t out[7], int profile, int rate, int channels, size_t payloadSize);

// Writes the recording from two time-ordered sources (audio may be null) and
// describes the result. limitMs >= 0 drops packets at or past it; expectedMs
// is about how long the content runs (where a fault goes "half way").
// The shape of a recording about to be written: its file header follows from it,
// and so does the start of its description.
struct Layout {
  VideoCodec video;
  int width, height;
  double fps;
  AudioCodec audio;
  int sampleRate, channels, samplesPerAudioRecord;
};
Recording Describe(const Layout& layout, recwriter::FileHeader& header);

std::optional<Recording> WriteRecording(const std::string& outPath, const CommonOptions& options,
                                        recwriter::FileHeader header, PacketSource& video,
                                        PacketSource* audio, int64_t limitMs, int64_t expectedMs,
                                        Recording described, std::string* error);

bool SetError(std::string* error, std::string text);

}  // namespace synth::detail
