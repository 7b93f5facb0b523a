#include "player/engine/PacketQueue.h"

#include "player/engine/Signal.h"

extern "C" {
#include <libavcodec/packet.h>
}

CPacketQueue::~CPacketQueue() { Flush(); }

bool CPacketQueue::Init() {
  platform::Guard g(m_csQueue);
  for (auto& p : m_slots) av_packet_free(&p);
  m_nCapacity = kCapacity;
  m_nFreeSlots = kCapacity;
  m_nWriteSlot = 1;
  m_nReadSlot = 0;
  m_bStarted = false;
  m_hDataEvent.Reset();
  m_hSpaceEvent.Reset();
  return true;
}

bool CPacketQueue::Push(AVPacket* pPacket) {
  bool full;
  {
    platform::Guard g(m_csQueue);
    full = m_nFreeSlots <= 0;
    if (full) m_hSpaceEvent.Reset();
  }
  // A full queue answers at once: the producer does its own waiting.
  if (full && !m_hSpaceEvent.IsSet()) return false;

  platform::Guard g(m_csQueue);
  if (m_nFreeSlots <= 0 || m_nCapacity <= 0) return false;
  SlotPacket(m_nWriteSlot) = pPacket;
  m_nWriteSlot = Next(m_nWriteSlot);
  if (!m_bStarted) {
    m_bStarted = true;
    m_nReadSlot = 1;
  }
  --m_nFreeSlots;
  engine::Raise(m_hDataEvent);
  return true;
}

bool CPacketQueue::Pop(AVPacket** ppPacket, int64_t dwTimeoutMs) {
  bool empty;
  {
    platform::Guard g(m_csQueue);
    empty = m_nReadSlot == 0 || m_nFreeSlots == m_nCapacity;
    // Reset under the lock: a Push after this point signals again, so no arrival
    // is missed between the test and the wait.
    if (empty) m_hDataEvent.Reset();
  }
  if (empty && !m_hDataEvent.Wait(dwTimeoutMs)) return false;

  platform::Guard g(m_csQueue);
  if (m_nReadSlot == 0 || m_nFreeSlots == m_nCapacity) return false;
  AVPacket*& slot = SlotPacket(m_nReadSlot);
  *ppPacket = slot;
  slot = nullptr;
  m_nReadSlot = Next(m_nReadSlot);
  ++m_nFreeSlots;
  // The producer is woken once a batch of slots is free, not for every packet:
  // it then fills them in one go (a wake-up per packet cost more than reading).
  if (m_nFreeSlots >= kRefillSlots || m_nFreeSlots == m_nCapacity) engine::Raise(m_hSpaceEvent);
  return true;
}

bool CPacketQueue::IsFull() {
  platform::Guard g(m_csQueue);
  if (m_nReadSlot != m_nWriteSlot) return false;
  if (m_nReadSlot == 0 || SlotPacket(m_nReadSlot) == nullptr) return false;
  engine::Raise(m_hDataEvent);
  m_hSpaceEvent.Reset();
  return true;
}

bool CPacketQueue::Flush() {
  platform::Guard g(m_csQueue);
  for (auto& p : m_slots) av_packet_free(&p);  // sets each slot to nullptr
  m_nReadSlot = 0;
  m_nWriteSlot = 1;
  m_nFreeSlots = m_nCapacity;
  m_bStarted = false;
  engine::Raise(m_hSpaceEvent);
  m_hDataEvent.Reset();
  return true;
}

int CPacketQueue::Count() {
  platform::Guard g(m_csQueue);
  return m_nCapacity - m_nFreeSlots;
}
