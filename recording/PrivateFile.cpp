#include "recording/PrivateFile.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/Text.h"
#include "platform/Trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// Large enough that a share's round trips and a paced link's turns cost
// little against the bytes, small enough that a stop is heard between two.
constexpr size_t kIndexBlock = 256 * 1024;
// What the scan's reads of bytes in memory ask for at least, and the skip
// that is worth a read of its own (see WindowAt).
constexpr size_t kMinWindow = 1024;
constexpr int64_t kSkipWorthBytes = 4096;

using recfmt::FrameHead;
using recfmt::ParseFrameHead;

// A packet's time from its medium's first record.
int64_t TimeSince(int64_t timestamp, int64_t base) { return recfmt::TimeSub(timestamp, base); }
}  // namespace

CPrivateFile::CPrivateFile() = default;

CPrivateFile::~CPrivateFile() {
  if (m_bOpen) Close();
  m_arSeek.clear();
#ifdef MV_RECORDING_CONVERTER
  platform::Trace("privatefile closed!\n\n");
#endif
}

bool CPrivateFile::OpenRecord(const std::u16string& path) { return OpenPath(platform::Utf16ToUtf8(path)); }

bool CPrivateFile::OpenRecord(const std::string& path) { return OpenPath(path); }

#ifdef MV_RECORDING_PLAYER
bool CPrivateFile::OpenRecord(const char* path) { return path != nullptr && OpenPath(path); }
#endif

bool CPrivateFile::OpenPath(const std::string& utf8Path) {
  if (!OpenHead(utf8Path)) return false;
  BuildIndex();
  return true;
}

bool CPrivateFile::OpenHead(const std::string& utf8Path) {
  if (utf8Path.empty()) {
    if (m_bOpen) {
      Close();
      m_bOpen = false;
    }
    return false;
  }
  if (!Open(utf8Path, kRead | kShareDeny)) return false;
  m_llLength = GetLength();
  uint8_t head[kFileHeadSize];
  if (m_llLength < kFileHeadSize || ReadCounted(head, sizeof head) != sizeof head || !recfmt::HasMagic(head)) {
    Close();
    m_bOpen = false;
    return false;
  }
  m_bOpen = true;

  Describe(head);
  return true;
}

void CPrivateFile::BuildIndex() {
  if (!m_bOpen) return;
  RestartScan();
  while (IndexMore()) {
  }
  TakeOrigin();
  Seek(kFileHeadSize, From::Begin);
}

void CPrivateFile::RestartScan() {
  m_scan = Scan{};
  m_scan.block.resize(kIndexBlock);
  platform::Guard g(m_csIndex);
  m_arSeek.clear();
  m_llDuration = 0;
  m_index = IndexState{};
}

void CPrivateFile::TakeOrigin() {
  const int64_t originTs = m_scan.originTs.value_or(0);
  m_llFirstKeyTime = originTs;
  m_llVideoLeadMs = m_scan.videoTs ? TimeSince(originTs, *m_scan.videoTs) : 0;
  m_llAudioLeadMs = m_scan.audioTs ? TimeSince(originTs, *m_scan.audioTs) : 0;
  m_scan.bOriginFixed = true;
}

#ifdef MV_RECORDING_PLAYER
bool CPrivateFile::OpenRecordUnindexed(const char* path) {
  if (path == nullptr || !OpenHead(path)) return false;
  RestartScan();
  // Playback starts at the first key frame and puts the first sound on the
  // time line from there: the records up to both are enough to begin. Sound
  // may be missing or start late; it is looked for a little further only.
  constexpr int64_t kSoundSearchBytes = 1 << 20;
  // A short recording is indexed whole at once: it costs less than the first
  // pictures of a long one, and its duration is known from the start.
  constexpr int64_t kWholeBelowBytes = 1 << 20;
  if (m_llLength <= kWholeBelowBytes) {
    while (IndexMore()) {
    }
    TakeOrigin();
    return true;
  }
  bool bMore = true;
  while (bMore) {
    const bool bKey = m_scan.bKeySeen;
    const bool bSound = m_nAudioCodecID == 0 || m_scan.audioTs ||
                        (bKey && m_scan.offset > m_scan.llKeyOffset + kSoundSearchBytes);
    if (bKey && bSound) break;
    bMore = ScanBlock();
  }
  TakeOrigin();
  return true;
}
#endif

bool CPrivateFile::IndexMore() {
  if (!m_bOpen) return false;
  // A stretch between two looks at the stop flag of whoever drives it.
  constexpr int kBlocksPerStretch = 1;
  for (int i = 0; i < kBlocksPerStretch; ++i) {
    if (!ScanBlock()) return i > 0;
  }
  return true;
}

// Reading the file in large blocks and taking every header inside a block is
// about ten times faster than a seek and a small read per record; records
// larger than a block are passed over without reading them. Where the file
// is in memory already (read before, or just written), the payloads between
// the headers are not even copied: small reads take the headers alone. The
// reads do not move the file's position, so records are read meanwhile on
// another thread.
bool CPrivateFile::ScanBlock() {
  Scan& sc = m_scan;
  if (sc.offset + kFrameHeadSize > sc.llLength) {
    // The end as it stood: look again, a camera may still be writing the file.
    sc.llLength = GetLength();
    if (sc.offset + kFrameHeadSize > sc.llLength) {
      platform::Guard g(m_csIndex);
      m_index.llFileBytes = sc.llLength;
      m_index.bAtEnd = true;
      return false;
    }
  }
  int64_t end = sc.offset + std::min<int64_t>(kIndexBlock, sc.llLength - sc.offset);
  ReportRead(static_cast<size_t>(end - sc.offset));
  if (!WindowAt(&end)) {
    platform::Guard g(m_csIndex);
    m_index.bAtEnd = true;
    return false;
  }
  while (sc.offset + kFrameHeadSize <= end && WindowAt(&end)) {
    const FrameHead fh = ParseFrameHead(sc.block.data() + (sc.offset - sc.windowStart));
    // Without a key frame the recording is measured from its first record.
    if (!sc.originTs) sc.originTs = fh.timestamp;
    if (!sc.videoTs && (fh.kind == recfmt::kKeyFrame || fh.kind == recfmt::kVideo)) sc.videoTs = fh.timestamp;
    if (!sc.audioTs && fh.kind == recfmt::kAudio) sc.audioTs = fh.timestamp;
    sc.lastTs = fh.timestamp;
    if (fh.kind == recfmt::kKeyFrame) {
      if (!sc.bKeySeen && !sc.bOriginFixed) sc.originTs = fh.timestamp;
      if (!sc.bKeySeen) sc.llKeyOffset = sc.offset;
      sc.bKeySeen = true;
      platform::Guard g(m_csIndex);
      const int64_t t = TimeSince(fh.timestamp, *sc.originTs);
      // Never earlier than the entry before it: seeking scans the index in order.
      m_arSeek.push_back({m_arSeek.empty() ? std::max<int64_t>(t, 0) : std::max(t, m_arSeek.back().llTime), sc.offset});
    }
    sc.offset += kFrameHeadSize + static_cast<int64_t>(fh.size);
  }
  // The index and the duration are times on the packets' line, raw
  // differences from the first key frame: by the time of day alone a gap of
  // 13 hours across midnight is a step back of 11.
  const int64_t reachedMs = sc.lastTs ? TimeSince(*sc.lastTs, *sc.originTs) : 0;
  platform::Guard g(m_csIndex);
  m_llDuration = std::max<int64_t>(reachedMs, 0);
  m_index.llIndexedMs = std::max(m_index.llIndexedMs, m_llDuration);
  m_index.llDurationMs = m_llDuration;
  m_index.llScannedBytes = std::min(sc.offset, sc.llLength);
  m_index.llFileBytes = sc.llLength;
  m_index.nKeyFrames = m_arSeek.size();
  m_index.bAtEnd = false;
  return true;
}

// A read costs about as much as copying a few kilobytes: a header that far
// or further past the bytes last read is reached by a small read of its own,
// skipping the payload before it; where headers lie closer together, the
// reads grow to take several at once, up to a block.
bool CPrivateFile::WindowAt(int64_t* end) {
  Scan& sc = m_scan;
  const int64_t at = sc.offset;
  if (at >= sc.windowStart && at + kFrameHeadSize <= sc.windowStart + sc.windowLen) return true;
  const int64_t skipped = at - (sc.windowStart + sc.windowLen);
  sc.window = skipped < kSkipWorthBytes ? std::clamp(sc.window * 2, kMinWindow, kIndexBlock) : kMinWindow;
  const int64_t rest = *end - at;
  int64_t got = -1;
  if (sc.bHeldReads) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(sc.window), rest);
    got = ReadHeldAt(at, sc.block.data(), static_cast<size_t>(want));
    if (got < 0) sc.bHeldReads = false;
    // Bytes not in memory: the rest of the block is read as a share gives
    // it, in one request, and the system's read-ahead goes on from there.
    if (got < want) got = -1;
  }
  if (got < 0) {
    got = static_cast<int64_t>(ReadAt(at, sc.block.data(), static_cast<size_t>(rest)));
    if (got < rest) *end = at + got;  // the file has been cut meanwhile
  }
  sc.windowStart = at;
  sc.windowLen = got;
  return got >= kFrameHeadSize;
}

CPrivateFile::IndexState CPrivateFile::GetIndexState() const {
  platform::Guard g(m_csIndex);
  return m_index;
}

namespace {
std::atomic<CPrivateFile::ReadHook> g_readHook{nullptr};
}  // namespace

void CPrivateFile::SetReadHookForTesting(ReadHook hook) { g_readHook = hook; }

void CPrivateFile::ReportRead(size_t bytes) {
  if (const ReadHook hook = g_readHook.load()) hook(bytes);
}

size_t CPrivateFile::ReadCounted(void* buffer, size_t count) {
  ReportRead(count);
  return Read(buffer, count);
}

void CPrivateFile::Rewind(int64_t recordStart) {
  Seek(recordStart, From::Begin);
  m_llReadPos = recordStart;
}

AVPacket* CPrivateFile::ReadPacket() {
  if (!m_bOpen) return nullptr;
#ifdef MV_RECORDING_CONVERTER
  if (m_nUndefinedKind >= 0) return nullptr;
#endif
  if (m_llReadPos == 0) {
    Seek(kFileHeadSize, From::Begin);
    m_llReadPos = kFileHeadSize;
  }
  const int64_t recordStart = m_llReadPos;
  uint8_t head[kFrameHeadSize];
  const size_t got = ReadCounted(head, sizeof head);
  m_llReadPos += static_cast<int64_t>(got);
  if (got != sizeof head) {
    Rewind(recordStart);
    return nullptr;
  }
  const FrameHead fh = ParseFrameHead(head);

  // A payload that runs past the end of the file is refused before anything is
  // allocated: a damaged size field must not cost gigabytes. The file may have
  // grown since it was opened (a camera still writing it), so look again first.
  const int64_t payloadEnd = m_llReadPos + static_cast<int64_t>(fh.size);
  if (payloadEnd > m_llLength) m_llLength = GetLength();
  if (payloadEnd > m_llLength || fh.size > static_cast<uint32_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    Rewind(recordStart);
    return nullptr;
  }

#ifdef MV_RECORDING_CONVERTER
  if (!recfmt::IsDefinedKind(fh.kind)) {
    // Undefined records end the conversion, the first record of a file as
    // much as the last: what follows one cannot be trusted to be what the
    // camera meant. The reader stays on it.
    Rewind(recordStart);
    m_nUndefinedKind = fh.kind;
    m_llUndefinedRecord = m_llRecordsRead + 1;
    m_llUndefinedOffset = recordStart;
    return nullptr;
  }
#endif

  // Padded and reference-counted, as every decoder expects of its input.
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(fh.size)) < 0) {
    av_packet_free(&pkt);
    Rewind(recordStart);
    return nullptr;
  }
  if (ReadCounted(pkt->data, fh.size) != fh.size) {
    av_packet_free(&pkt);
    Rewind(recordStart);
    return nullptr;
  }

  m_clock.Stamp(fh, pkt);
  m_llReadPos = payloadEnd;
  ++m_llRecordsRead;

#ifdef MV_RECORDING_CONVERTER
  {
    platform::Guard g(m_cs);
    m_llCurTime = TimeSince(fh.timestamp, m_llFirstKeyTime);
  }
#endif
  return pkt;
}

#ifdef MV_RECORDING_PLAYER
bool CPrivateFile::SeekTime(int64_t llTime) {
  const auto t = static_cast<uint64_t>(llTime);
  platform::Guard g(m_csIndex);
  for (size_t i = 0; i + 1 < m_arSeek.size(); ++i) {
    if (static_cast<uint64_t>(m_arSeek[i].llTime) <= t && t <= static_cast<uint64_t>(m_arSeek[i + 1].llTime)) {
      const int64_t pos = Seek(m_arSeek[i].llOffset, From::Begin);
      if (pos < 0) return false;
      m_llReadPos = pos;
      return true;
    }
  }
  return false;
}

bool CPrivateFile::SeekKeyFrame(int64_t llTime) {
  if (!m_bOpen) return false;
  int64_t offset = kFileHeadSize;
  {
    platform::Guard g(m_csIndex);
    // The last entry at or before the time; a time before the first key frame still goes to the first one.
    const auto after = std::upper_bound(m_arSeek.begin(), m_arSeek.end(), llTime,
                                        [](int64_t t, const _tagFileSeek& e) { return t < e.llTime; });
    if (after != m_arSeek.begin()) {
      offset = std::prev(after)->llOffset;
    } else if (!m_arSeek.empty()) {
      offset = m_arSeek.front().llOffset;
    }
  }
  const int64_t pos = Seek(offset, From::Begin);
  if (pos < 0) return false;
  m_llReadPos = pos;
  return true;
}

bool CPrivateFile::IsRecordFile(const char* path) { return path != nullptr && QuickTest(path); }
#else
bool CPrivateFile::IsRecordFile(const std::u16string& path) {
  return path.size() >= 5 && QuickTest(platform::Utf16ToUtf8(path));
}
#endif

bool CPrivateFile::IsRecordFile(const std::string& path) { return QuickTest(path); }

bool CPrivateFile::QuickTest(const std::string& path) {
  if (path.size() < 5) return false;
  platform::File f;
  if (!f.Open(path, kRead | kShareDeny)) return false;
  uint8_t head[kFileHeadSize];
  return f.Read(head, sizeof head) == sizeof head && recfmt::HasMagic(head);
}
