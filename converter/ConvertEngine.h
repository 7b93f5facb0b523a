#pragma once
// Turns one camera recording into one MP4 file: the video records are copied
// as they were recorded (only their start codes become length prefixes), the
// audio is decoded and encoded again as AAC at the recording's own rate.
//
// The MP4 is written under a temporary name beside the output and renamed
// when it is complete, so a file that fails never leaves a half-written MP4
// under the name asked for. A conversion that is stopped early or that meets
// the end of a cut recording is still finished (trailer written), so what was
// read plays.
//
// Threads: Start runs on the caller's thread; a conversion thread then reads
// the records, copies the video and alone writes the file, while an audio
// thread decodes, resamples and encodes the sound beside it. Close (and the
// destructor) waits for both before anything is released.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "converter/AudioFifo.h"
#include "converter/FFmpegPtr.h"
#include "platform/Thread.h"
#include "recording/PrivateFile.h"
#include "recording/RecordSound.h"

// Why a conversion did not start, or how it ended.
enum class ConvertStatus {
  kNone,          // not started, or still running
  kConverted,     // the whole recording is in the MP4
  kCutShort,      // reading stopped at an incomplete or undefined record; the MP4 holds what came before
  kStopped,       // stopped on request before the end; the MP4 holds what was read
  kBadPath,       // a path of 5 characters or fewer
  kNotMp4,        // the output name does not end in "mp4"
  kNotRecording,  // not a recording file
  kCannotRead,    // the recording cannot be opened (missing, no permission, held by another reader)
  kSameFile,      // the output names the recording itself (the batch job: or another of its recordings)
  kNoVideo,       // no key frame with its parameter sets: nothing a player could show
  kAudioSetup,    // the audio decoder or the AAC encoder cannot be set up
  kCreateOutput,  // the output file cannot be created (folder missing, not writable, ...)
  kWriteFailed,   // writing failed on the way (disk full, ...); nothing is left under the output name
};

// Short English description of a status, for logs and the command line.
const char* ConvertStatusText(ConvertStatus status);
// True for the statuses that leave an MP4 under the output name.
bool ConvertStatusHasOutput(ConvertStatus status);

class CConvertEngine {
 public:
  CConvertEngine();
  ~CConvertEngine();
  CConvertEngine(const CConvertEngine&) = delete;
  CConvertEngine& operator=(const CConvertEngine&) = delete;

  // Opens the recording, prepares the output and starts the conversion thread;
  // true when the thread runs. Called once per engine. On failure Status() says why.
  bool Start(const std::u16string& src, const std::u16string& dst);
  bool Start(const std::string& srcUtf8, const std::string& dstUtf8);

  // Asks the conversion thread to stop at the next record; the output is still finished.
  void Stop();
  // True when the conversion thread has ended (or never ran) within the time-out.
  bool WaitEnd(int64_t timeoutMs);
  // Stops the thread, waits until it has ended, then releases every FFmpeg object.
  bool Close();

  // Valid after a failed Start, or once WaitEnd has returned true.
  ConvertStatus Status() const { return m_status.load(); }
  // The system's reason for a failure (e.g. "Permission denied"), or empty.
  const std::string& Detail() const { return m_strDetail; }

  // The recording being read: the batch job shows m_llDuration and, under
  // m_cs, m_llCurTime (GetCurTime) as the progress of this file.
  CPrivateFile m_file;

 private:
  bool Fail(ConvertStatus status, std::string detail = {});
  bool PreRoll();
  bool ProbeAudio(const AVPacket& pkt);
  bool OpenAudioDecoder();
  bool OpenAudioEncoder();
  bool CreateOutput(const std::string& dst);
  void RemoveTemp();
  unsigned ConvertThread();
  unsigned AudioThread();
  void QueueAudio(conv::PacketPtr pkt);
  void EndAudio(bool abandon);
  bool WriteEncodedAudio();

  AVPacket* NextPacket();
  bool WriteVideo(AVPacket* pkt);
  bool WriteAudio(AVPacket* pkt);
  bool PushSamples(uint8_t* const* planes, int count);
  bool PushSilence(int64_t samples);
  bool EncodeFrames(bool final);
  bool SendToEncoder(AVFrame* frame);
  bool WritePacket(AVPacket* pkt);
  bool FinishAudio();

  // Copies of the reader's description.
  int m_nVideoCodecID = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nAudioCodecID = 0;
  int m_nSampleRate = 0;
  int m_nChannels = 0;

  const AVOutputFormat* m_pOutFormat = nullptr;
  conv::OutputCtxPtr m_pFormatCtx;
  const AVCodec* m_pAudioEncoder = nullptr;
  conv::CodecCtxPtr m_pAudioEncCtx;
  CRecordSound m_sound;  // the recording's sound, decoded to the encoder's format
  conv::FramePtr m_pEncFrame;
  conv::PacketPtr m_pEncPacket;
  std::vector<std::unique_ptr<CAudioFifo>> m_pFifo;  // one per plane of the encoder's format
  int m_nSampleBytes = 0;                             // bytes of one sample in one plane
  int m_nAudioStream = -1;
  int m_nVideoStream = -1;

  // What the decoded audio looks like (from the first audio that decodes) and
  // what the encoder takes.
  int m_nInRate = 0;
  AVChannelLayout m_inLayout{};
  int m_nOutRate = 0;
  AVChannelLayout m_outLayout{};
  AVRational m_audioTimeBase{1, 8000};  // the encoder's, kept for the conversion thread
  int64_t m_llSamplesOut = 0;  // samples handed to the encoder: the next frame's pts
  // Where the sound stands on the MP4's time line (0 = the first picture), in
  // samples at the encoder's rate; the audio thread's own.
  int64_t m_llSoundPos = 0;
  bool m_bSoundPlaced = false;
  int64_t m_llSkipSamples = 0;  // sound from before the first picture, still to drop
  std::vector<uint8_t> m_silence;
  int m_nFrameCount = 0;

  // Records read ahead by Start to find the parameter sets and the audio
  // format; the thread writes them first.
  std::deque<conv::PacketPtr> m_preRoll;
  std::vector<uint8_t> m_videoConfig;

  int64_t m_llLastVideoMs = AV_NOPTS_VALUE;
  int64_t m_llVideoStepMs = 40;

  std::string m_strDst;
  std::string m_strTemp;
  bool m_bHeaderWritten = false;

  int m_nWriteError = 0;  // what failed a write, for the detail

  // Recorded audio on its way to the audio thread, and encoded audio on its
  // way back to the muxer; both under m_audioLock.
  static constexpr size_t kAudioQueueMax = 256;
  std::mutex m_audioLock;
  std::condition_variable m_audioReady;  // a record to encode, or the end
  std::condition_variable m_audioSpace;  // room for another record
  std::deque<conv::PacketPtr> m_audioIn;
  std::deque<conv::PacketPtr> m_audioOut;
  bool m_bAudioEnd = false;
  bool m_bAudioAbandon = false;
  platform::Thread m_audioThread;

  std::atomic<bool> m_bRun{true};
  std::atomic<ConvertStatus> m_status{ConvertStatus::kNone};
  std::string m_strDetail;
  platform::Thread m_hThread;
};
