/*
 * Moves bytes through a ring under one lock; the filled and free counts, which always add up to
 * the size, decide whether a call copies everything or nothing.
 */
#include "converter/AudioFifo.h"

#include <algorithm>
#include <cstring>

// A size of 0 or less becomes 1, a buffer that refuses every write.
CAudioFifo::CAudioFifo(int size) : m_pBuf(static_cast<size_t>(size > 0 ? size : 1)), m_nSize(size > 0 ? size : 1), m_nFree(m_nSize) {}

bool CAudioFifo::Write(const uint8_t* data, int len) {
  platform::Guard g(m_cs);
  if (data == nullptr || len <= 0 || len >= m_nFree) return false;
  // With size 10, write position 8 and len 5, 2 bytes go to the end and 3 to the start.
  const int first = std::min(len, m_nSize - m_nWritePos);
  std::memcpy(m_pBuf.data() + m_nWritePos, data, static_cast<size_t>(first));
  std::memcpy(m_pBuf.data(), data + first, static_cast<size_t>(len - first));
  m_nWritePos = (m_nWritePos + len) % m_nSize;
  m_nFree -= len;
  m_nFilled += len;
  return true;
}

bool CAudioFifo::Read(uint8_t* dst, int len) {
  platform::Guard g(m_cs);
  // A length of 0 succeeds even when empty.
  if (dst == nullptr || len < 0 || len > m_nFilled) return false;
  const int first = std::min(len, m_nSize - m_nReadPos);
  std::memcpy(dst, m_pBuf.data() + m_nReadPos, static_cast<size_t>(first));
  std::memcpy(dst + first, m_pBuf.data(), static_cast<size_t>(len - first));
  m_nReadPos = (m_nReadPos + len) % m_nSize;
  m_nFree += len;
  m_nFilled -= len;
  return true;
}

int CAudioFifo::Filled() const {
  platform::Guard g(m_cs);
  return m_nFilled;
}

int CAudioFifo::Free() const {
  platform::Guard g(m_cs);
  return m_nFree;
}
