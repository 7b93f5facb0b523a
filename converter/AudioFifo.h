#pragma once
// A byte ring buffer between the audio decoder and the AAC encoder: decoded
// samples go in as they come, whole encoder frames come out.
#include <cstdint>
#include <vector>

#include "platform/Lock.h"

class CAudioFifo {
 public:
  static constexpr int kDefaultSize = 102'400;

  explicit CAudioFifo(int size = kDefaultSize);
  CAudioFifo(const CAudioFifo&) = delete;
  CAudioFifo& operator=(const CAudioFifo&) = delete;

  // Refused (false, nothing copied) for no data, a length of 0 or less, or a
  // length that would fill the buffer completely: a write always leaves a byte free.
  bool Write(const uint8_t* data, int len);
  // Refused (false, nothing taken) for no destination or more than is held.
  bool Read(uint8_t* dst, int len);

  int Filled() const;
  int Free() const;
  int Size() const { return m_nSize; }

 private:
  std::vector<uint8_t> m_pBuf;
  const int m_nSize;
  int m_nWritePos = 0;
  int m_nReadPos = 0;
  int m_nFilled = 0;
  int m_nFree;
  mutable platform::CriticalSection m_cs;
};
