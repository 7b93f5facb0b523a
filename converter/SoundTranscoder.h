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
// transcoder's own thread decodes and places the sound beside the copying of
// the video, and one or more workers encode it (most of a conversion's work).
// Finish waits for them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

  // How many threads encode the sound (1 to kMaxEncoders; set before
  // Start). One encodes it as a single stream, the least work; more encode
  // it a chunk each at once, for a conversion that has cores to itself (the
  // same MP4 for any number above one).
  void SetEncoders(int count);
  static constexpr int kMaxEncoders = 4;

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
  bool PushSamples(uint8_t* const* planes, int count);
  bool EncodeFrames(bool final);
  bool FinishSound();
  bool Configure(AVCodecContext* enc) const;

  // One frame of the encoders' input: its planes one after the other, and
  // how many samples it holds (fewer only in the last).
  struct Frame {
    std::vector<uint8_t> data;
    int count = 0;
  };
  // A chunk for a worker: frames from firstFrame on, and which of the
  // packets they give are the chunk's own (by pts, in samples).
  struct Job {
    int64_t index = 0;
    int64_t firstFrame = 0;
    std::vector<Frame> frames;
    int64_t keepFrom = 0;
    int64_t keepTo = 0;
    bool flush = false;  // the last chunk: what the encoder holds comes out too
  };
  // A long silence: copies of the packet at encoder time after, covering
  // samples with packets of at most longest each.
  struct Marker {
    int64_t after = 0;
    int64_t samples = 0;
    int64_t longest = 0;
  };
  // One worker: the sound is one stream through its encoder, not chunks.
  bool Streamed() const { return m_nWorkers == 1; }
  bool Dispatch(bool final);
  bool Submit(int64_t from, int64_t to, bool last);
  unsigned Worker();
  void StopWorkers();
  std::vector<ffmpeg::PacketPtr> EncodeChunk(const Job& job, ffmpeg::CodecContextPtr& streamEnc) const;
  void Emit(ffmpeg::PacketPtr pkt);
  void CopyLatest(const Marker& marker);

  static constexpr int64_t kChunkFrames = 128;
  static constexpr int64_t kStreamFrames = 8;  // a single encoder takes the frames a few at a time
  static constexpr int64_t kWarmUpFrames = 8;
  static constexpr int64_t kChunksAhead = 4;

  CRecordSound m_sound;  // decodes straight to the encoder's format
  ffmpeg::CodecContextPtr m_pEnc;  // describes the MP4's stream; the chunks have encoders of their own
  const AVCodec* m_pEncoder = nullptr;
  AVSampleFormat m_sampleFmt = AV_SAMPLE_FMT_FLTP;
  int m_nChannels = 1;
  int m_nOutRate = 0;
  int m_nFrameSize = 1024;
  std::vector<std::unique_ptr<CAudioFifo>> m_pFifo;  // one per plane of the encoder's format
  int m_nSampleBytes = 0;                             // bytes of one sample in one plane
  std::vector<uint8_t> m_silence;

  // The transcoder thread's own: where the sound stands, in samples at the
  // encoder's rate.
  int64_t m_llSamplesOut = 0;  // samples handed to the encoders: the next frame's pts
  int64_t m_llSoundPos = 0;    // samples handed to the FIFO, silence included, on the MP4's time line
  bool m_bPlaced = false;
  int64_t m_llSkipSamples = 0;  // sound from before the first picture, still to drop
  int64_t m_llSilenceLeft = 0;  // silence that gaps may still take, set by the first record
  int64_t m_llEndSample = INT64_MAX;  // where the sound ends (SetEnd), in samples
  std::deque<Frame> m_store;    // the frames a chunk not yet handed out needs
  int64_t m_llStoreFirst = 0;   // the first of them, counted from the first frame
  int64_t m_llFrames = 0;       // frames taken so far
  int64_t m_llChunkFrom = 0;    // the first frame of the next chunk

  // Records on their way in, chunks, and packets on their way out, under m_lock.
  static constexpr size_t kQueueMax = 256;
  std::mutex m_lock;
  std::condition_variable m_ready;      // a record to encode, or the end
  std::condition_variable m_space;      // room for another record
  std::condition_variable m_jobReady;   // a chunk to encode, or the workers' end
  std::condition_variable m_chunkDone;  // a chunk merged, or the end abandoned
  std::deque<ffmpeg::PacketPtr> m_in;
  std::deque<Job> m_jobs;
  std::map<int64_t, std::vector<ffmpeg::PacketPtr>> m_done;  // encoded chunks waiting for the ones before
  int64_t m_llSubmitted = 0;
  int64_t m_llMerged = 0;
  std::deque<Marker> m_markers;
  // Samples of silence put in as copied packets, which the encoders never
  // saw: how far their packets' times lie behind the MP4's time line.
  int64_t m_llShift = 0;
  ffmpeg::PacketPtr m_pLastEncoded;  // the latest packet merged, on the MP4's time line
  // A packet, or a run of copies of one, each its duration after the one
  // before: a long silence stays one entry until it is written.
  struct Encoded {
    ffmpeg::PacketPtr pkt;
    int64_t copies = 1;
  };
  std::deque<Encoded> m_out;
  bool m_bStopWorkers = false;
  bool m_bEnd = false;
  bool m_bAbandon = false;
  platform::Thread m_thread;
  int m_nWorkers = 1;
  platform::Thread m_workers[kMaxEncoders];
};
