#pragma once
// The source and its reading thread: a camera recording (CPrivateFile) or a
// container (FFmpeg's demuxer). The reading thread is the only one that moves
// the source's read position; it fills the two packet queues, holding back
// while a queue is full, and carries out seeks. It stays until Stop, also
// after the end of the source, so that a seek can always be carried out.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Event.h"
#include "platform/FfmpegPtr.h"
#include "platform/Lock.h"
#include "player/engine/Indexer.h"
#include "player/engine/PacketQueue.h"
#include "recording/PrivateFile.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

struct AVCodecParameters;

namespace engine {

// What the decoders need to know of the source; fixed once it is open.
struct SourceInfo {
  bool bRecording = false;
  int64_t llDurationMs = 0;
  // Pictures. A container's stream parameters; a recording's codec and size.
  const AVCodecParameters* pVideoPar = nullptr;
  AVCodecID videoCodec = AV_CODEC_ID_NONE;
  int nWidth = 0;
  int nHeight = 0;
  AVRational sar{0, 1};  // 0/1: square pixels
  // The time base of the packets, and where the time line starts on their
  // clock: playback runs from 0 to the duration, as seeks and the position
  // do. A recording's packets are stamped in ms and count from each medium's
  // first record: its start is where the first key frame lies on each clock.
  AVRational tbVideo{1, 1000};
  int64_t llVideoStartMs = 0;
  // Sound; none when bSound is false.
  bool bSound = false;
  const AVCodecParameters* pAudioPar = nullptr;
  int nRecordAudioCodec = 0;  // a recording's: the reader's codec id
  int nSampleRate = 0;
  int nChannels = 0;
  AVRational tbAudio{1, 1000};
  int64_t llAudioStartMs = 0;
  // The camera's clock (ms since 1970 as it reads, no zone applied) at the
  // time line's start: a recording's first key frame, a container's creation
  // time; kNoCameraTime when the source carries none.
  int64_t llCameraStartMs = INT64_MIN;
};
inline constexpr int64_t kNoCameraTime = INT64_MIN;

// A seek asked for by the owner and taken by the reading thread: the target
// and the request change together, so a seek asked for while another is being
// taken is either taken with it or left for the next look, never lost.
class SeekRequest {
 public:
  // Replaces a request not yet taken.
  void Post(int64_t llTargetMs);
  // The request waiting, if any, and no request afterwards.
  bool Take(int64_t& llTargetMs);
  void Clear();
  // Up while a request waits (and after Wake).
  platform::Event& Event() { return m_hEvent; }
  bool Waiting() const { return m_bWaiting; }

 private:
  platform::CriticalSection m_cs;
  std::atomic<bool> m_bWaiting{false};  // written under m_cs
  int64_t m_llTargetMs = 0;             // under m_cs
  platform::Event m_hEvent{platform::Event::Mode::Manual, false};
};

// Whether a recording read to its end may still be growing (a recorder
// writing the current hour): only once it has not grown for kSettleMs is its
// end the end. The first look dates the last change by the file's own time
// of change, so a file finished long ago ends at once.
class GrowthWatch {
 public:
  static constexpr int64_t kSettleMs = 2000;
  // llLength: the file's length now; llAgeMs: how long ago it was last
  // changed by its own time; llNowMs: a steady clock.
  bool MayGrow(int64_t llLength, int64_t llAgeMs, int64_t llNowMs) {
    if (!m_bLooked) {
      m_bLooked = true;
      m_llLength = llLength;
      m_llChangedAt = llNowMs - std::clamp<int64_t>(llAgeMs, 0, kSettleMs);
    } else if (llLength != m_llLength) {
      m_llLength = llLength;
      m_llChangedAt = llNowMs;
    }
    return llNowMs - m_llChangedAt < kSettleMs;
  }

 private:
  bool m_bLooked = false;
  int64_t m_llLength = 0;
  int64_t m_llChangedAt = 0;
};

// A seek travels through each packet queue as a mark, so that each decoding
// thread forgets what it holds when it meets the mark, and no lock is shared
// between the threads for it: a packet without payload on no stream.
struct SeekMark {
  uint32_t nGeneration = 0;
  int64_t llTargetMs = 0;
};
ffmpeg::PacketPtr MakeSeekMark(const SeekMark& mark);
// True, with the mark, when pkt is one.
bool ReadSeekMark(const AVPacket* pkt, SeekMark& mark);

// What the reading thread asks of the engine around it.
class IDemuxerOwner {
 public:
  virtual ~IDemuxerOwner() = default;
  // Carries out a seek: moves the source (SeekSource), drops what is queued
  // and sends the seek's marks (StartOver), and tells the other parts.
  virtual void CarryOutSeek(int64_t llTargetMs) = 0;
  // Everything is queued.
  virtual void InputEnded() = 0;
  // The thread returns.
  virtual void ReaderDone() = 0;
};

class Demuxer {
 public:
  Demuxer();
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // Owner, before the thread starts: opens the source (UTF-8 path); false
  // when it has no picture to play.
  bool Open(const char* pszPath);
  const SourceInfo& Info() const { return m_info; }
  // A recording's index, built on its own thread (the owner runs it); null
  // for a container.
  Indexer* Index() { return m_pIndexer.get(); }
  // The source's duration now: a recording's grows with its index, and is
  // an estimate until the index is complete.
  IndexedDuration Duration() const;
  // A seek has waited for the index since this steady time (ms); 0: none waits.
  int64_t IndexWaitSince() const { return m_llIndexWaitSince; }
  // Any thread: the source was cut short while it was read (its file is
  // shorter than it has been), and where the last whole picture left
  // lies on the time line. Known from the end of input on.
  bool CutShort(int64_t& llEndsAtMs) const;
  // The sound cannot be played: its packets are no longer queued.
  void DropSound();
  // Owner, after the reading thread has been joined: releases the source.
  void Close();

  // Reading thread. Returns once `running` is false.
  void Run(const std::atomic<bool>& running, platform::Event& stopEvent, IDemuxerOwner& owner);

  // Any thread.
  SeekRequest& Seek() { return m_seek; }
  CPacketQueue& VideoQueue() { return m_videoQueue; }
  CPacketQueue& AudioQueue() { return m_audioQueue; }
  // A decoding thread takes its next packet from queue into raw (a seek's
  // mark, or null when none waits); true when none waits because everything
  // has been queued and taken, so the thread drains its codec. bCurrent: the
  // thread has met the mark of the clock's generation (before that, an empty
  // queue only means the mark is on its way).
  bool Next(CPacketQueue& queue, bool bCurrent, AVPacket*& raw);
  // Ends the reading thread's waits (with the stop event).
  void Wake();

  // Reading thread, inside CarryOutSeek: the key frame at or before the
  // target; false when the source cannot get there (nothing has moved).
  bool SeekSource(int64_t llTargetMs);
  // Drops every queued packet and queues the seek's mark for each decoding
  // thread; the input has not ended any more.
  void StartOver(const SeekMark& mark);

 private:
  // The next packet of the source, or null at its end.
  AVPacket* ReadSourcePacket();
  // Puts a packet into its queue; false while the queue is full (the packet
  // stays in hand).
  bool RoutePacket(ffmpeg::PacketPtr& pkt, platform::Event& stopEvent);
  bool OpenContainer(const char* pszPath);
  // Reading thread, at the end of input: notes a cut.
  void CheckForCut();
  // The source file's length now; -1 when it cannot be told.
  int64_t SourceLength() const;
  // A video packet's place on the time line; kNoTime without a stamp.
  int64_t VideoPacketMs(const AVPacket& pkt) const;
  bool OpenRecording(const char* pszPath);
  // A recording read to its end that may still grow: waits a little for
  // more records (or a seek, or Stop) instead of ending.
  bool WaitForGrowth(platform::Event& stopEvent);
  // A seek waiting for the index to reach its target: true when it can be
  // carried out now (llTargetMs kept within the duration once known).
  bool SeekPlaced(int64_t& llTargetMs, platform::Event& stopEvent);

  // Fixed after Open.
  SourceInfo m_info;
  int m_nVideoStream = -1;
  std::atomic<int> m_nAudioStream{-1};  // -1 after DropSound
  // Reading thread (the owner before it starts and after it is joined).
  std::unique_ptr<CPrivateFile> m_pReader;
  ffmpeg::InputFormatPtr m_pFormatCtx;
  GrowthWatch m_growth;
  // The reader's index part; its thread is the owner's. Made by Open and
  // kept after Close, so the duration can be asked while the source closes.
  std::unique_ptr<Indexer> m_pIndexer;
  // Written by the reading thread, read by anyone.
  std::atomic<int64_t> m_llIndexWaitSince{0};

  CPacketQueue m_videoQueue;
  CPacketQueue m_audioQueue;
  SeekRequest m_seek;
  // Reading thread: the source's largest size seen, and the time line's
  // place of the last picture read.
  int64_t m_llLongestLength = 0;
  int64_t m_llLastVideoMs = -1;
  // Written by the reading thread before the end of input is set.
  std::atomic<int64_t> m_llCutEndsAtMs{-1};  // -1: not cut
  // Set by the reading thread after its last push; cleared by a seek.
  std::atomic<bool> m_bEndOfInput{false};
};

}  // namespace engine
