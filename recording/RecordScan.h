#pragma once
// Reads a recording from its start to its end once, for the converter: every
// byte of the file passes through one large read, records are handed out as
// packets as CPrivateFile hands them out, and the recording's time line (its
// first key frame, its length) is learnt on the way instead of by an index
// pass over the whole file first. On a network share that halves what a
// conversion moves.
//
// The reader takes the file as it is when it is opened: a recording that a
// camera is still writing grows meanwhile, and what was added is left for a
// later conversion (GrownBy says how much).
//
// Times: packets are timed from their medium's first record handed out, as
// CPrivateFile's are; the time line counts raw timestamp differences from the
// first key frame (the packets' own clock), so a gap across midnight is as
// long as it was.
//
// One thread uses a reader, except Progress, which any thread may call.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"
#include "recording/PacketClock.h"
#include "recording/RecordFormat.h"
#include "recording/RecordHead.h"

extern "C" {
#include <libavcodec/packet.h>
}

class CRecordScan : public recfmt::RecordDescription {
 public:
  CRecordScan() = default;
  CRecordScan(const CRecordScan&) = delete;
  CRecordScan& operator=(const CRecordScan&) = delete;

  // Opens and describes a recording (shared with other readers, refused while
  // a writer locks it); false, closed, when it is not one.
  bool Open(const std::string& path);
  bool IsOpen() const { return m_file.IsOpen(); }
  int Handle() const { return m_file.Handle(); }

  // The next record as a packet the caller owns (av_packet_free), or nullptr
  // at the end of what the file held at the open, at a record that is cut
  // short there, or at a record of an undefined kind (where reading stops
  // for good). The reader stays at a record it could not hand out.
  AVPacket* ReadPacket();

  // Passes over records without handing them out until a key frame stands at
  // or after stopMs on the time line, keeping the key frames passed; false at
  // the end of the file (or of what can be read). Used to find where a span
  // begins without reading anything twice.
  struct KeyFrame {
    int64_t offset = recfmt::kFileHeadSize;  // of its frame header
    int64_t timeMs = 0;                      // on the time line
    int64_t records = 0;                     // records before it in the file
  };
  bool SkipToKeyAfter(int64_t stopMs, std::vector<KeyFrame>* keys);
  // Goes back to a key frame that SkipToKeyAfter passed (or, with the
  // default, to the first record): the bytes from there on are read again.
  void SeekRecord(const KeyFrame& key);

  // Raw timestamps of the first video and audio record handed out: each
  // medium's packets are timed from its own.
  int64_t FirstVideoTs() const { return m_clock.FirstVideoTs(); }
  int64_t FirstAudioTs() const { return m_clock.FirstAudioTs(); }

  // The time line, as far as the file has been read.
  bool HasKeyFrame() const { return m_bKeySeen; }
  // The camera's time of the first key frame (ms since 1970 by its clock); of
  // the first record until a key frame has been read.
  int64_t FirstKeyTime() const { return m_llFirstKeyTs; }
  // The time of the last record read, from the first key frame: the
  // recording's duration once AtEnd.
  int64_t LastTimeMs() const { return m_llLastMs; }
  // True once reading has met the end of what it will read.
  bool AtEnd() const { return m_bAtEnd; }

  // Offset of the next record, and the size of the file when it was opened:
  // reading stops there even when the file has grown since.
  int64_t Offset() const { return m_llPos; }
  int64_t OpenLength() const { return m_llLimit; }
  // Where the record that could not be read would have ended; 0 when
  // reading has not stopped at one.
  int64_t CutRecordEnd() const { return m_llCutEnd; }
  // How much the file has grown since it was opened (negative: cut).
  int64_t GrownBy() const;
  int64_t CurrentLength() const { return m_file.GetLength(); }

  // Where reading stopped at a record of an undefined kind (-1: none met).
  int m_nUndefinedKind = -1;
  int64_t m_llUndefinedRecord = 0;  // 1-based number of the record in the file
  int64_t m_llUndefinedOffset = 0;  // file offset of its header

  // What has been read, for progress from any thread: the offset reached, and
  // the time line's time of the last record handed out (ms from the first key frame).
  struct Progress {
    int64_t offset = 0;
    int64_t timeMs = 0;
  };
  Progress GetProgress() const { return {m_aPos.load(std::memory_order_relaxed), m_aTime.load(std::memory_order_relaxed)}; }
  // Bytes taken from the file so far, every read counted.
  int64_t BytesRead() const { return m_llBytesRead; }

 private:
  // The header at m_llPos, read into the buffer; false at the end of what can be read.
  bool HeadAt(recfmt::FrameHead* head);
  bool Fill(int64_t need);
  size_t ReadAt(int64_t offset, uint8_t* out, size_t count);
  void Learn(const recfmt::FrameHead& head, int64_t offset);
  bool StopsAt(const recfmt::FrameHead& head);
  void Advance(int64_t to);

  platform::File m_file;
  int64_t m_llLimit = 0;
  int64_t m_llPos = recfmt::kFileHeadSize;
  int64_t m_llRecords = 0;  // records passed whole, handed out or not
  int64_t m_llCutEnd = 0;
  int64_t m_llBytesRead = 0;
  bool m_bAtEnd = false;

  // Bytes [m_llBufStart, m_llBufStart + m_nBufLen) of the file.
  std::vector<uint8_t> m_buf;
  int64_t m_llBufStart = 0;
  size_t m_nBufLen = 0;

  bool m_bAnyRecord = false;
  bool m_bKeySeen = false;
  int64_t m_llFirstKeyTs = 0;
  int64_t m_llLastMs = 0;
  int64_t m_llLearnt = 0;  // records up to here have been learnt from
  recfmt::PacketClock m_clock;

  std::atomic<int64_t> m_aPos{recfmt::kFileHeadSize};
  std::atomic<int64_t> m_aTime{0};
};
