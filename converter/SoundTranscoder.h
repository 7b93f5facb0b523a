#pragma once
// The sound of one conversion: recorded audio records in, AAC packets out.
// Decoding is the shared recording sound decoder; encoding is FFmpeg's AAC
// encoder at the recording's own rate (or the nearest it takes).
//
// Each record's sound is placed at its recorded time on the picture's time
// line (0 = the first picture): silence before sound that starts late and in
// a gap longer than one AAC frame (up to 18 hours of silence in all, longer gaps
// stretched over by the packets' times), nothing of sound recorded before the
// first picture. Smaller differences are camera clock jitter and are left
// alone, so the sound is never cut up.
//
// Threads: the conversion thread calls Queue, TakeEncoded and Finish; the
// transcoder's own thread decodes and encodes (most of a conversion's work)
// beside the copying of the video. Finish waits for that thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "converter/AudioFifo.h"
#include "platform/FfmpegPtr.h"
#include "platform/Thread.h"
#include "recording/RecordSound.h"

class CSoundTranscoder {
 public:
  CSoundTranscoder() = default;
  ~CSoundTranscoder();
  CSoundTranscoder(const CSoundTranscoder&) = delete;
  CSoundTranscoder& operator=(const CSoundTranscoder&) = delete;

  // Sets up the decoder and the encoder for a recording's sound, which is
  // known (probed) to decode to the given format. False when either cannot be set up.
  bool Open(int codecId, int headerRate, int headerChannels, RecordSoundFormat decoded);
  // The encoder, for the MP4's audio stream; valid after Open.
  const AVCodecContext* Encoder() const { return m_pEnc.get(); }

  // Where the sound ends on the picture's time line, in ms: nothing after it
  // is encoded (a span's end). Set before Start; by default it runs on.
  void SetEnd(int64_t endMs);

  bool Start();
  // One audio record, its pts in ms on the picture's time line. Waits while
  // the thread is far behind.
  void Queue(ffmpeg::PacketPtr pkt);
  // Hands the AAC packets encoded so far to write, in order, timestamps in
  // the encoder's time base (write may take the packet's data). Stops at the
  // first one write refuses, dropping the rest: false then.
  bool TakeEncoded(const std::function<bool(AVPacket*)>& write);
  // The end of the sound: encodes what is left (or, with abandon, drops it)
  // and waits for the thread. Safe to call more than once.
  void Finish(bool abandon);

 private:
  unsigned Thread();
  bool Place(const AVPacket& pkt);
  bool PushSilence(int64_t samples);
  bool PushZeros(int64_t samples);
  bool CopySilentPackets(int64_t samples, int64_t longest);
  bool PushSamples(uint8_t* const* planes, int count);
  bool EncodeFrames(bool final);
  bool SendToEncoder(AVFrame* frame);
  bool FinishSound();

  CRecordSound m_sound;  // decodes straight to the encoder's format
  ffmpeg::CodecContextPtr m_pEnc;
  const AVCodec* m_pEncoder = nullptr;
  ffmpeg::FramePtr m_pEncFrame;
  ffmpeg::PacketPtr m_pEncPacket;
  ffmpeg::PacketPtr m_pLastEncoded;  // the latest packet out of the encoder, on the MP4's time line
  int m_nOutRate = 0;
  int m_nFrameSize = 1024;
  std::vector<std::unique_ptr<CAudioFifo>> m_pFifo;  // one per plane of the encoder's format
  int m_nSampleBytes = 0;                             // bytes of one sample in one plane
  std::vector<uint8_t> m_silence;

  // The transcoder thread's own: where the sound stands on the MP4's time
  // line, in samples at the encoder's rate.
  int64_t m_llSamplesOut = 0;  // samples handed to the encoder: the next frame's pts
  int64_t m_llSoundPos = 0;    // samples handed to the FIFO, silence included
  bool m_bPlaced = false;
  int64_t m_llSkipSamples = 0;  // sound from before the first picture, still to drop
  int64_t m_llSilenceLeft = 0;  // silence that gaps may still take, set by the first record
  int64_t m_llEndSample = INT64_MAX;  // where the sound ends (SetEnd), in samples
  // Samples of silence put in as copied packets, which the encoder never saw:
  // how far its packets' times lie behind the MP4's time line.
  int64_t m_llShift = 0;

  // Records on their way in and packets on their way out, under m_lock.
  static constexpr size_t kQueueMax = 256;
  std::mutex m_lock;
  std::condition_variable m_ready;  // a record to encode, or the end
  std::condition_variable m_space;  // room for another record
  std::deque<ffmpeg::PacketPtr> m_in;
  // A packet, or a run of copies of one, each its duration after the one
  // before: a long silence stays one entry until it is written.
  struct Encoded {
    ffmpeg::PacketPtr pkt;
    int64_t copies = 1;
  };
  std::deque<Encoded> m_out;
  bool m_bEnd = false;
  bool m_bAbandon = false;
  platform::Thread m_thread;
};
