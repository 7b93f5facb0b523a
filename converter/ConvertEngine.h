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
// Three parts: this job (open, read ahead, run), the sound transcoder
// (SoundTranscoder.h) and the MP4 writer (Mp4Writer.h).
//
// Threads: Start runs on the caller's thread; a conversion thread then reads
// the records, copies the video and alone writes the file, while the sound
// transcoder's thread decodes and encodes the sound beside it. Close (and
// the destructor) waits for both before anything is released.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "converter/ConvertStatus.h"
#include "converter/Mp4Writer.h"
#include "converter/SoundTranscoder.h"
#include "converter/Span.h"
#include "platform/FfmpegPtr.h"
#include "platform/Thread.h"
#include "recording/RecordScan.h"

class CConvertEngine {
 public:
  CConvertEngine();
  ~CConvertEngine();
  CConvertEngine(const CConvertEngine&) = delete;
  CConvertEngine& operator=(const CConvertEngine&) = delete;

  // Opens the recording, prepares the output and starts the conversion thread;
  // true when the thread runs. Called once per engine. On failure Status() says why.
  // Paths are the file system's bytes (any encoding); the UTF-16 form is for
  // names that come from the windows.
  bool Start(const std::string& src, const std::string& dst);
  bool Start(const std::u16string& src, const std::u16string& dst);

  // The MP4's index at the front of the file (for clips shared on the web);
  // set before Start.
  void SetFastStart(bool fastStart) { m_writer.SetFastStart(fastStart); }
  // How many threads encode the sound (see CSoundTranscoder::SetEncoders):
  // more than one when the conversion has cores to itself. Set before Start.
  void SetSoundEncoders(int count) { m_sound.SetEncoders(count); }
  // The name numbered names come from when the output's name is taken by
  // the end (see CMp4Writer::SetNumberedFrom); set before Start.
  void SetNumberedFrom(const std::string& base) { m_writer.SetNumberedFrom(base); }
  // The tag that names the recording in its MP4 (conv::SourceTag), when the
  // caller has it already: taking it reads both ends of the recording.
  void SetSourceTag(std::string tag) { m_strSourceTag = std::move(tag); }

  // Converts only a span of the recording (set before Start): the video from
  // the key frame at or before its start (the MP4's time 0), the sound from
  // the same instant, both up to its end. Start refuses a span outside the
  // recording with kOutsideRecording, the recording's first and last times in
  // Detail(). A whole span (the default) converts the whole recording.
  void SetSpan(const conv::ConvertSpan& span) { m_span = span; }
  // Where the MP4 begins on the recording's time line (ms from its first key
  // frame; 0 for a whole recording) and where the span asked it to begin:
  // the difference is how much earlier the key frame lies. Valid after a
  // successful Start.
  int64_t SpanStartMs() const { return m_llSpanStartMs; }
  int64_t SpanAskedMs() const { return m_llSpanAskedMs; }
  // The progress of the conversion by recording time, in ms from where the
  // MP4 begins, up to max: the span's length, or the recording's. The
  // recording's length is known once it has been read to its end; until
  // then max is estimated from the bytes read so far (estimated says so).
  struct Progress {
    int64_t pos = 0;
    int64_t max = 0;
    bool estimated = false;
  };
  Progress GetProgress() const;

  // Asks the conversion thread to stop at the next record; the output is still finished.
  void Stop();
  // True when the conversion thread has ended (or never ran) within the time-out.
  bool WaitEnd(int64_t timeoutMs);
  // Stops the thread, waits until it has ended, then releases every FFmpeg object.
  bool Close();

  // How much the recording grew while it was converted (a camera still
  // writing it): the MP4 holds what it held when the conversion began.
  // Valid once WaitEnd has returned true.
  int64_t GrownBy() const { return m_llGrownBy; }

  // Valid after a failed Start, or once WaitEnd has returned true.
  ConvertStatus Status() const { return m_status.load(); }
  // How long the MP4 is, by its pictures, in ms; read once the conversion has
  // ended. (The reader's time of the last record can be any damaged stamp.)
  int64_t WrittenMs() const { return m_writer.WrittenMs(); }
  // The name the MP4 was given once converted: the output asked for, or the
  // next free numbered name when another file took that name meanwhile.
  const std::string& OutputPath() const { return m_writer.FinalPath(); }
  // The system's reason for a failure (e.g. "Permission denied"), or empty.
  const std::string& Detail() const { return m_strDetail; }
  // Something the user should know about an MP4 that was written (sound
  // left out, ...), or empty. Valid once WaitEnd has returned true.
  const std::string& Warning() const { return m_strWarning; }
  // How far into the recording the MP4 begins: pictures before the first
  // key frame cannot be shown and are not written, so the MP4's time line
  // starts at that key frame. Valid after a successful Start.
  int64_t LeadMs() const { return m_llLeadMs; }

 private:
  bool Fail(ConvertStatus status, std::string detail = {});
  void Warn(const std::string& text);
  void EndOfRecording(ConvertStatus* end);
  bool PreRoll();
  bool ProbeAudio(const AVPacket& pkt);
  unsigned ConvertThread();
  AVPacket* NextPacket();
  AVPacket* ReadRecord();
  bool SeekToSpan();
  bool ResolveSpan(int64_t durationMs, std::string* error);

  // The recording, read once from its start to its end (a span: from the
  // start to the span's key frame, then on from a key frame at or before it).
  CRecordScan m_file;
  bool WriteEncodedAudio();

  // Copies of the reader's description.
  int m_nVideoCodecID = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nAudioCodecID = 0;
  int m_nSampleRate = 0;
  int m_nChannels = 0;
  RecordSoundFormat m_decodedSound;  // what the first audio record decodes to

  // Records read ahead by Start to find the parameter sets and the audio
  // format; the thread writes them first.
  std::deque<ffmpeg::PacketPtr> m_preRoll;
  std::vector<uint8_t> m_videoConfig;

  CMp4Writer m_writer;
  CSoundTranscoder m_sound;
  bool m_bHasSound = false;

  std::atomic<bool> m_bRun{true};
  std::atomic<ConvertStatus> m_status{ConvertStatus::kNone};
  std::string m_strDetail;
  std::string m_strWarning;
  std::string m_strSourceTag;
  int64_t m_llOpenLength = 0;      // the recording's size when it was opened
  int64_t m_llGrownBy = 0;
  int64_t m_llReadFrom = 0;        // where the conversion's reading began (a span's key frame)
  // The recording's length on its time line, once read to its end; -1 before.
  std::atomic<int64_t> m_aDurationMs{-1};
  int64_t m_llLeadMs = 0;          // the first key frame's time after the first video record
  int64_t m_llLatestPictureMs = 0;  // the latest picture time written, on the MP4's clock
  // How far a sound record may lie beyond the latest picture before its time
  // counts as damaged: a camera's sound runs ahead of its pictures by well
  // under a second.
  static constexpr int64_t kStraySoundMs = 10'000;
  bool m_bKeyWritten = false;      // the first key frame has reached the MP4
  conv::ConvertSpan m_span;
  int64_t m_llSpanAskedMs = 0;     // the span's start on the recording's time line
  int64_t m_llSpanStartMs = 0;     // its key frame's time there: where the MP4 begins
  int64_t m_llSpanEndMs = conv::kToEnd;  // the span's end on the recording's time line
  int64_t m_llSpanKeyOffset = -1;  // file offset of the span's key frame; -1: the first key frame
  // The span's end on the MP4's clock: pictures and sound from here on are left out.
  int64_t m_llEndMp4Ms = conv::kToEnd;
  int64_t m_llSoundIgnored = 0;    // sound records of a recording whose header says it has none
  platform::Thread m_hThread;
};
