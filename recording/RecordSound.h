#pragma once
// The one decoder for the sound of camera recordings, shared by the player and
// the converter so that both give the same answer for every file:
//
//  - G.711 (mu-law, A-law) is 8 kHz mono by definition; the header's rate is
//    ignored for it (cameras write 0, 1 or 16000 there as well).
//  - AAC comes with or without ADTS headers; ADTS describes itself, bare
//    frames are described by the header's rate (or a guess when it is 0).
//  - The decoded sound is brought to the caller's format by a resampler that
//    is set up again, after emptying the old one, whenever the decoded format
//    changes in the middle of a recording.
//  - A record's time is when its sound was captured. An AAC decoder gives
//    first a frame of the encoder's delay (its priming, or after a seek a
//    frame missing the one before it): that frame is dropped, and each later
//    frame is the sound of one frame's length before its record's time.
//    G.711 has no delay. The player and the converter both take the times
//    handed out here, so their sound is in step with the pictures alike.
//
// One owner at a time; not thread-safe.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/FfmpegPtr.h"

struct RecordSoundFormat {
  int rate = 0;
  int channels = 0;
};

class CRecordSound {
 public:
  // What the caller takes. A rate or channel count of 0 follows the decoded sound.
  struct Output {
    AVSampleFormat format = AV_SAMPLE_FMT_S16;
    int rate = 0;
    int channels = 0;
  };
  // Receives converted samples: one pointer per plane (one for interleaved
  // formats), samples per channel, and the time of the first one in ms on
  // the records' clock (AV_NOPTS_VALUE when the records carry none).
  // Returning false ends the call with false.
  using Sink = std::function<bool(uint8_t* const* planes, int samples, int64_t llTimeMs)>;

  CRecordSound();
  ~CRecordSound();
  CRecordSound(const CRecordSound&) = delete;
  CRecordSound& operator=(const CRecordSound&) = delete;

  // True for the audio codecs a recording can name (the reader's m_nAudioCodecID).
  static bool Supported(int codecId);

  // Prepares decoding of a recording's sound from the reader's description.
  // False for a codec that is not recording sound or not in this FFmpeg.
  bool Open(int codecId, int headerRate, int headerChannels, const Output& output);

  // The format the sound is expected to decode to before any record is seen:
  // what a sound device can be opened with. Never 0: a rate the header does
  // not give is taken as the commonest one of the kind.
  RecordSoundFormat Expected() const;
  // The format of the most recently decoded sound; {0, 0} before any.
  RecordSoundFormat Decoded() const { return m_decoded; }
  // The output format in use ({0, 0} rate or channels until known).
  const Output& Out() const { return m_out; }

  // Decodes one audio record and hands on what it gives. A damaged record
  // costs only its own sound; false only when the sink refused.
  bool Decode(const AVPacket* pkt, const Sink& sink);
  // Hands on what the decoder and the resampler still hold.
  bool Flush(const Sink& sink);
  // Drops everything held (after a seek): the next record starts afresh.
  void Reset();

 private:
  bool OpenDecoder(const AVPacket* first);
  // Hands on the frames the decoder has; llRecordMs: the time of the record
  // that gave them.
  bool TakeFrames(int64_t llRecordMs, const Sink& sink);
  bool Convert(const AVFrame* frame, int64_t llTimeMs, const Sink& sink);
  bool DrainResampler(const Sink& sink);
  bool Deliver(int samples, int64_t llTimeMs, const Sink& sink);
  uint8_t* const* Buffers(int samples);

  int m_nCodecID = 0;
  int m_nHeaderRate = 0;
  int m_nHeaderChannels = 0;
  Output m_out;
  bool m_bFollowRate = false;
  bool m_bFollowChannels = false;

  ffmpeg::CodecContextPtr m_pDec;
  ffmpeg::FramePtr m_pFrame;
  ffmpeg::SwrPtr m_pSwr;
  // What the resampler is set up for.
  int m_nSwrRate = 0;
  int m_nSwrFormat = -1;
  AVChannelLayout m_swrLayout{};
  RecordSoundFormat m_decoded;
  // AAC: the next decoded frame is the decoder's delay, not sound.
  bool m_bDelayFrameNext = false;
  // The delay dropped last: samples at a rate (none before the first).
  int m_nDelaySamples = 0;
  int m_nDelayRate = 0;
  // The time of the next sample the resampler gives, ms (AV_NOPTS_VALUE: none known).
  int64_t m_llNextMs = 0;

  std::vector<std::vector<uint8_t>> m_buf;
  std::vector<uint8_t*> m_planes;
};
