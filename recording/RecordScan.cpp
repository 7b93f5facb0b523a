#include "recording/RecordScan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// Large enough that a share answers few requests per second of video, small
// enough to stay in the CPU's caches while its records are copied out.
constexpr size_t kBlock = 1 << 20;
}  // namespace

bool CRecordScan::Open(const std::string& path) {
  if (!m_file.Open(path, platform::File::kRead | platform::File::kShareDeny)) return false;
  m_llLimit = m_file.GetLength();
  uint8_t head[recfmt::kFileHeadSize];
  if (m_llLimit < recfmt::kFileHeadSize || ReadAt(0, head, sizeof head) != sizeof head || !recfmt::HasMagic(head)) {
    m_file.Close();
    return false;
  }
  Describe(head);
  m_buf.resize(kBlock);
  m_llBufStart = m_llPos = recfmt::kFileHeadSize;
  m_nBufLen = 0;
  return true;
}

int64_t CRecordScan::GrownBy() const { return m_file.GetLength() - m_llLimit; }

size_t CRecordScan::ReadAt(int64_t offset, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(m_file.Handle(), out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  m_llBytesRead += static_cast<int64_t>(done);
  return done;
}

// Makes the buffer hold [m_llPos, m_llPos + need), keeping what it already
// holds of it and reading on from there, so no byte is read twice.
bool CRecordScan::Fill(int64_t need) {
  const int64_t bufEnd = m_llBufStart + static_cast<int64_t>(m_nBufLen);
  if (m_llPos >= m_llBufStart && m_llPos + need <= bufEnd) return true;
  if (m_llPos + need > m_llLimit) return false;
  if (m_llPos >= m_llBufStart && m_llPos < bufEnd) {
    const auto keep = static_cast<size_t>(bufEnd - m_llPos);
    std::memmove(m_buf.data(), m_buf.data() + (m_llPos - m_llBufStart), keep);
    m_nBufLen = keep;
  } else {
    m_nBufLen = 0;
  }
  m_llBufStart = m_llPos;
  const int64_t from = m_llBufStart + static_cast<int64_t>(m_nBufLen);
  const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(m_buf.size() - m_nBufLen), m_llLimit - from));
  m_nBufLen += ReadAt(from, m_buf.data() + m_nBufLen, want);
  return static_cast<int64_t>(m_nBufLen) >= need;
}

bool CRecordScan::HeadAt(recfmt::FrameHead* head) {
  if (m_nUndefinedKind >= 0) return false;
  if (!Fill(recfmt::kFrameHeadSize)) {
    m_bAtEnd = true;
    // Bytes of a header that are not all there: a record cut short (or the
    // file cut while it was read).
    if (m_llPos < m_llLimit || m_file.GetLength() < m_llLimit) m_llCutEnd = m_llPos + recfmt::kFrameHeadSize;
    return false;
  }
  *head = recfmt::ParseFrameHead(m_buf.data() + (m_llPos - m_llBufStart));
  return true;
}

// What the time line learns from a record's header, once per record.
void CRecordScan::Learn(const recfmt::FrameHead& head, int64_t offset) {
  if (offset < m_llLearnt) return;
  m_llLearnt = offset + 1;
  if (!m_bAnyRecord) {
    m_bAnyRecord = true;
    m_llFirstKeyTs = head.timestamp;  // stands in until a key frame turns up
  }
  if (head.kind == recfmt::kKeyFrame && !m_bKeySeen) {
    m_bKeySeen = true;
    m_llFirstKeyTs = head.timestamp;
  }
  m_llLastMs = recfmt::TimeSub(head.timestamp, m_llFirstKeyTs);
}

// What follows a record of an undefined kind cannot be trusted to be what
// the camera meant: reading stops there for good.
bool CRecordScan::StopsAt(const recfmt::FrameHead& head) {
  if (recfmt::IsDefinedKind(head.kind)) return false;
  m_bAtEnd = true;
  m_nUndefinedKind = head.kind;
  m_llUndefinedRecord = m_llRecords + 1;
  m_llUndefinedOffset = m_llPos;
  return true;
}

void CRecordScan::Advance(int64_t to) {
  m_llPos = to;
  ++m_llRecords;
  m_aPos.store(to, std::memory_order_relaxed);
}

AVPacket* CRecordScan::ReadPacket() {
  recfmt::FrameHead fh;
  if (!HeadAt(&fh)) return nullptr;
  const int64_t recordStart = m_llPos;
  const int64_t payloadStart = recordStart + recfmt::kFrameHeadSize;
  const int64_t payloadEnd = payloadStart + static_cast<int64_t>(fh.size);
  Learn(fh, recordStart);
  // A payload that runs past what the file held is refused before anything
  // is allocated: a damaged size field must not cost gigabytes.
  if (payloadEnd > m_llLimit || fh.size > static_cast<uint32_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    m_bAtEnd = true;
    m_llCutEnd = payloadEnd;
    return nullptr;
  }
  if (StopsAt(fh)) return nullptr;

  // Padded and reference-counted, as every decoder expects of its input.
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(fh.size)) < 0) {
    av_packet_free(&pkt);
    return nullptr;
  }
  // What the buffer holds of the payload is copied; the rest, a payload
  // larger than the buffer, is read straight into the packet.
  const int64_t bufEnd = m_llBufStart + static_cast<int64_t>(m_nBufLen);
  const auto held = static_cast<size_t>(std::clamp<int64_t>(bufEnd - payloadStart, 0, fh.size));
  std::memcpy(pkt->data, m_buf.data() + (payloadStart - m_llBufStart), held);
  if (held < fh.size) {
    const size_t rest = fh.size - held;
    if (ReadAt(payloadStart + static_cast<int64_t>(held), pkt->data + held, rest) != rest) {
      // The file was cut while it was read.
      av_packet_free(&pkt);
      m_nBufLen = 0;
      m_bAtEnd = true;
      m_llCutEnd = payloadEnd;
      return nullptr;
    }
    m_llBufStart = payloadEnd;
    m_nBufLen = 0;
  }

  m_clock.Stamp(fh, pkt);
  pkt->pos = recordStart;
  m_aTime.store(recfmt::TimeSub(fh.timestamp, m_llFirstKeyTs), std::memory_order_relaxed);
  Advance(payloadEnd);
  return pkt;
}

bool CRecordScan::SkipToKeyAfter(int64_t stopMs, std::vector<KeyFrame>* keys) {
  recfmt::FrameHead fh;
  while (HeadAt(&fh)) {
    const int64_t recordStart = m_llPos;
    Learn(fh, recordStart);
    if (StopsAt(fh)) return false;
    if (fh.kind == recfmt::kKeyFrame) {
      // Never earlier than the key frame before it: a span is found by
      // the last key frame at or before its start.
      int64_t t = recfmt::TimeSub(fh.timestamp, m_llFirstKeyTs);
      if (!keys->empty()) t = std::max(t, keys->back().timeMs);
      if (keys->empty() || keys->back().offset < recordStart) keys->push_back({recordStart, t, m_llRecords});
      if (t >= stopMs) return true;
    }
    const int64_t payloadEnd = recordStart + recfmt::kFrameHeadSize + static_cast<int64_t>(fh.size);
    if (payloadEnd > m_llLimit) {
      m_bAtEnd = true;
      m_llCutEnd = payloadEnd;
      return false;
    }
    Advance(payloadEnd);
  }
  return false;
}

void CRecordScan::SeekRecord(const KeyFrame& key) {
  m_llPos = key.offset;
  m_llRecords = key.records;
  m_bAtEnd = false;
  m_llCutEnd = 0;
  m_nUndefinedKind = -1;
  m_aPos.store(key.offset, std::memory_order_relaxed);
}
