#pragma once
// Bounded queue of compressed packets between the engine's reading thread and
// one decoding thread. Adding never blocks: a full queue refuses the packet and
// the producer waits on its own side (for the space event) before trying again.
// The two manual-reset events let the threads around the queue wait for data or
// space together with the engine's stop event.
//
// Ownership: a packet pushed successfully belongs to the queue until it is
// popped; Flush and the destructor free what is still queued.
#include <array>
#include <cstdint>

#include "platform/Event.h"
#include "platform/Lock.h"

struct AVPacket;

class CPacketQueue {
 public:
  static constexpr int kCapacity = 200;
  // Free slots at which the space event rises again after the queue was full.
  static constexpr int kRefillSlots = 96;

  CPacketQueue() = default;
  ~CPacketQueue();
  CPacketQueue(const CPacketQueue&) = delete;
  CPacketQueue& operator=(const CPacketQueue&) = delete;

  // Sets the queue up empty; called once after construction.
  bool Init();
  // Stores the packet at the write slot and takes ownership of it; false when the
  // queue is full (the caller keeps the packet).
  bool Push(AVPacket* pPacket);
  // Takes the oldest packet into *ppPacket, waiting up to dwTimeoutMs for one to
  // arrive; false (with *ppPacket untouched) when none came.
  bool Pop(AVPacket** ppPacket, int64_t dwTimeoutMs);
  // True when every slot holds a packet; then also signals the data event and
  // resets the space event, so a waiting consumer runs and a producer waits.
  bool IsFull();
  // Frees every queued packet and returns to the state of a fresh queue.
  bool Flush();

  // Number of packets queued now.
  int Count();

  platform::Event m_hDataEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hSpaceEvent{platform::Event::Mode::Manual, false};

 private:
  // Slot numbers run from 1 to m_nCapacity, as the queue's bookkeeping counts them.
  AVPacket*& SlotPacket(int nSlot) { return m_slots[static_cast<size_t>(nSlot - 1)]; }
  int Next(int nSlot) const { return nSlot >= m_nCapacity ? 1 : nSlot + 1; }

  std::array<AVPacket*, kCapacity> m_slots{};
  int m_nCapacity = kCapacity;
  int m_nFreeSlots = kCapacity;
  int m_nWriteSlot = 1;
  int m_nReadSlot = 0;  // 0: nothing pushed since Init or Flush
  bool m_bStarted = false;
  platform::CriticalSection m_csQueue;
};
