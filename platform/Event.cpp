/*
 * Blocks and wakes threads on events whose flags and waiter lists share one process-wide mutex. A
 * thread that must block registers a condition variable from its own stack with each event and
 * sleeps; Set raises the flag and notifies it, and the woken thread checks its events again in
 * order. Wait and SleepMs both go through WaitAny.
 */
#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {
// One lock for the state of all events keeps a wait on several events simple;
// each blocked thread has its own condition, so a Set wakes only the threads
// that wait on that event.
std::mutex& EventMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

struct Event::Waiter {
  std::condition_variable cv;
};

Event::Event(Mode mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

void Event::Set() {
  std::lock_guard lock(EventMutex());
  m_signalled = true;
  // Notified under the lock: a waiter lives on its thread's stack and cannot unregister and vanish
  // until the lock is released.
  for (Waiter* w : m_waiters) w->cv.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(EventMutex());
  m_signalled = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(EventMutex());
  return m_signalled;
}

bool Event::TryConsumeLocked() {
  if (!m_signalled) return false;
  // One Set may wake several threads; the first to get the lock clears the flag, and the others
  // sleep on.
  if (m_mode == Mode::Auto) m_signalled = false;
  return true;
}

bool Event::Wait(int64_t timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitAny(std::span<Event* const> events, int64_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::unique_lock lock(EventMutex());
  const auto firstSignalled = [&]() -> int {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] != nullptr && events[i]->TryConsumeLocked()) return static_cast<int>(i);
    }
    return kWaitTimeout;
  };
  int which = firstSignalled();
  if (which != kWaitTimeout || timeoutMs == 0) return which;

  Event::Waiter self;
  for (Event* e : events) {
    if (e != nullptr) e->m_waiters.push_back(&self);
  }
  for (;;) {
    if (timeoutMs < 0) {
      self.cv.wait(lock);
    } else if (self.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A Set may land just as the deadline passes, so the flags are checked once more.
      which = firstSignalled();
      break;
    }
    which = firstSignalled();
    if (which != kWaitTimeout) break;
  }
  // No event may keep a pointer to self after the return; an event listed twice was registered
  // twice and is erased twice.
  for (Event* e : events) {
    if (e == nullptr) continue;
    auto& ws = e->m_waiters;
    if (auto it = std::find(ws.begin(), ws.end(), &self); it != ws.end()) ws.erase(it);
  }
  return which;
}

void SleepMs(int64_t ms) {
  Event never(Event::Mode::Manual, false);
  never.Wait(ms < 0 ? 0 : ms);
}

}  // namespace platform
