#pragma once
// Reader of camera recording files: a 64-byte file header followed by frame
// records (24-byte header + one compressed frame). Opens and describes a
// recording, indexes its key frames, and hands its records out one by one as
// FFmpeg packets, so the engines can treat a recording like any demuxed source.
//
// Built in two flavours that differ where the player and the converter need
// different things (MV_RECORDING_PLAYER / MV_RECORDING_CONVERTER, set by the
// library target): the player can seek and passes undefined records on; the
// converter stops at them and keeps a progress time for the batch window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Lock.h"
#include "recording/PacketClock.h"
#include "recording/RecordFormat.h"
#include "recording/RecordHead.h"

extern "C" {
#include <libavcodec/packet.h>
}

#if defined(MV_RECORDING_PLAYER) == defined(MV_RECORDING_CONVERTER)
#error "build the reader as exactly one of MV_RECORDING_PLAYER or MV_RECORDING_CONVERTER"
#endif

// The two flavours differ in members and layout under one name: each lives
// in a namespace of its own, so a program that links both (the player, which
// exports clips through the converter's engine) keeps them apart at link time.
#ifdef MV_RECORDING_PLAYER
inline namespace player_reader {
#else
inline namespace converter_reader {
#endif

// One key frame of the index.
struct _tagFileSeek {
  int64_t llTime;    // ms from the first key frame on the packets' clock; 0 for the first entry
  int64_t llOffset;  // file offset of the key frame's 24-byte header
};

class CPrivateFile : public platform::File, public recfmt::RecordDescription {
 public:
  static constexpr uint32_t kMagic = recfmt::kMagic;
  static constexpr int64_t kFileHeadSize = recfmt::kFileHeadSize;
  static constexpr int64_t kFrameHeadSize = recfmt::kFrameHeadSize;
  static constexpr int64_t kDayMs = recfmt::kDayMs;

  CPrivateFile();
  ~CPrivateFile() override;
  CPrivateFile(const CPrivateFile&) = delete;
  CPrivateFile& operator=(const CPrivateFile&) = delete;

  // Opens, describes and indexes a recording; false (file closed) when it is not one.
  bool OpenRecord(const std::u16string& path);
  // The same for a path in the file system's bytes, whatever their encoding.
  bool OpenRecord(const std::string& path);
#ifdef MV_RECORDING_PLAYER
  // The player passes its paths as they come from the file system (UTF-8 or any
  // bytes); a null path is refused.
  bool OpenRecord(const char* path);
  // Opens and describes a recording from its header and its first records
  // only (up to the first key frame and the first sound), so playback can
  // begin at once; the index is then built by IndexMore on another thread
  // while records are read. The time line's origin and each medium's lead
  // are fixed here. false (file closed) when it is not a recording.
  bool OpenRecordUnindexed(const char* path);
  // Positions the reader at the key frame for a time in ms from the first key
  // frame; false (nothing changes) when no pair of index entries brackets it.
  bool SeekTime(int64_t llTime);
  // Positions the reader at the last key frame at or before a time in ms from
  // the first key frame: the first key frame for an earlier time, the last one
  // for a time past it, the first record when the index is empty. false when
  // the file cannot be positioned.
  bool SeekKeyFrame(int64_t llTime);
  static bool IsRecordFile(const char* path);
#else
  static bool IsRecordFile(const std::u16string& path);
#endif
  static bool IsRecordFile(const std::string& path);

  // The whole index at once (OpenRecord calls it).
  void BuildIndex();
  // Indexes the next stretch of frame headers (256 KiB of the file) with
  // reads that leave the reading position alone; false when there was
  // nothing to index at the end of the file as it stands now (true again
  // once the file has grown). One thread at a time.
  bool IndexMore();
  // How far the index has got; any thread.
  struct IndexState {
    int64_t llIndexedMs = 0;     // the time line up to the last header scanned
    int64_t llDurationMs = 0;    // m_llDuration so far
    int64_t llScannedBytes = 0;  // the file up to there
    int64_t llFileBytes = 0;     // the file's length when last looked at
    size_t nKeyFrames = 0;
    bool bAtEnd = false;  // the scan has reached that length
  };
  IndexState GetIndexState() const;
  bool IsOpen() const { return m_bOpen; }

  // Tests and benchmarks: called with the size of every read of a recording
  // before it is made, on the thread that makes it (to slow the reads down
  // or count them); nullptr: none. The index reports each block it scans as
  // one read of the block's size, which is what a share moves for it, even
  // where it reads only the headers inside.
  using ReadHook = void (*)(size_t bytes);
  static void SetReadHookForTesting(ReadHook hook);

  // The next record as a new packet the caller owns (release with av_packet_free),
  // or nullptr at the end or at a record that cannot be handed out. A record that
  // cannot be handed out leaves the reader at its start, so payload bytes are
  // never taken for a header.
  AVPacket* ReadPacket();

  // The description (RecordDescription) is valid after a successful OpenRecord.
  bool m_bOpen = false;
  // The index and the duration: while IndexMore runs on another thread, ask
  // GetIndexState and SeekKeyFrame, not these.
  int64_t m_llDuration = 0;
  // Packets are timed from their medium's first record, the index and the
  // duration from the first key frame (from the first record without one):
  // how far each medium's first record lies before that origin, in ms, so a
  // player can put both media on the index's time line. A camera's pre-record
  // buffer puts pictures and sound before the first key frame.
  int64_t m_llVideoLeadMs = 0;
  int64_t m_llAudioLeadMs = 0;
  // The camera's clock at the time line's start: the raw timestamp of the
  // first key frame (of the first record without one), ms since 1970 as the
  // camera's clock reads them; a picture at t on the time line was taken at
  // m_llFirstKeyTime + t.
  int64_t m_llFirstKeyTime = 0;
  std::vector<_tagFileSeek> m_arSeek;

#ifdef MV_RECORDING_CONVERTER
  // Reading ends for good at a record of an undefined kind, wherever it sits;
  // where it was, for telling the user (-1: none met).
  int m_nUndefinedKind = -1;
  int64_t m_llUndefinedRecord = 0;  // 1-based number of the record in the file
  int64_t m_llUndefinedOffset = 0;  // file offset of its header
  int64_t m_llCurTime = 0;  // guarded by m_cs
  platform::CriticalSection m_cs;
  int64_t GetCurTime() {
    platform::Guard g(m_cs);
    return m_llCurTime;
  }
#endif

  int64_t m_llReadPos = 0;  // next record's offset; 0 until reading has begun
  int64_t m_llRecordsRead = 0;  // records read whole from the start (handed out or not)

 private:
  bool OpenPath(const std::string& utf8Path);
  // Opens and describes, nothing indexed.
  bool OpenHead(const std::string& utf8Path);
  void RestartScan();
  // One block of frame headers into the index; false at the end of the file as it stands.
  bool ScanBlock();
  // Makes the scan's window hold the header at the scan's offset, reading
  // no further than *end (brought nearer when the file has been cut); false
  // when the file ends before the header does.
  bool WindowAt(int64_t* end);
  // The time line's origin and the media's leads, from the records scanned so far.
  void TakeOrigin();
  static void ReportRead(size_t bytes);
  size_t ReadCounted(void* buffer, size_t count);
  static bool QuickTest(const std::string& path);
  // Goes back to a record that could not be handed out.
  void Rewind(int64_t recordStart);
  int64_t m_llLength = 0;  // the reading side's view of the length
  recfmt::PacketClock m_clock;

  // The scan that builds the index: the thread running IndexMore (the
  // opener's before and without one).
  struct Scan {
    std::vector<uint8_t> block;
    // Bytes [windowStart, windowStart + windowLen) of the file are in block.
    int64_t windowStart = 0;
    int64_t windowLen = 0;
    size_t window = 0;       // how much a read of bytes held in memory asks for
    bool bHeldReads = true;  // until the file system turns them down
    int64_t offset = kFileHeadSize;  // the next frame header
    int64_t llLength = 0;
    // Raw timestamps: the time line's origin (the first key frame, the first
    // record until one turns up), each medium's first record, the last record.
    std::optional<int64_t> originTs, videoTs, audioTs, lastTs;
    bool bKeySeen = false;
    int64_t llKeyOffset = 0;
    bool bOriginFixed = false;  // playback has begun on it: a later first key frame does not move it
  } m_scan;
  // Guards m_arSeek, m_llDuration and m_index while the index is built.
  mutable platform::CriticalSection m_csIndex;
  IndexState m_index;
};

}  // inline namespace
