#include "platform/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {
// All events share one mutex and one condition: waits on several events then need
// no registration dance, and the programs hold only a few dozen events at a time.
std::mutex& EventMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& EventCondition() {
  static std::condition_variable c;
  return c;
}
}  // namespace

Event::Event(Mode mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

void Event::Set() {
  {
    std::lock_guard lock(EventMutex());
    m_signalled = true;
  }
  EventCondition().notify_all();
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
  for (;;) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] != nullptr && events[i]->TryConsumeLocked()) return static_cast<int>(i);
    }
    if (timeoutMs < 0) {
      EventCondition().wait(lock);
    } else if (EventCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] != nullptr && events[i]->TryConsumeLocked()) return static_cast<int>(i);
      }
      return kWaitTimeout;
    }
  }
}

void SleepMs(int64_t ms) {
  Event never(Event::Mode::Manual, false);
  never.Wait(ms < 0 ? 0 : ms);
}

}  // namespace platform
