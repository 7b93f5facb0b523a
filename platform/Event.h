#pragma once
// Events in the manner the engines were designed around: manual- or auto-reset,
// with a wait on any of several that reports which one ended it.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace platform {

inline constexpr int64_t kInfinite = -1;
inline constexpr int kWaitTimeout = -1;

class Event {
 public:
  enum class Mode { Manual, Auto };
  explicit Event(Mode mode = Mode::Auto, bool signalled = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() = default;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event was signalled within the time-out (an auto-reset event is consumed).
  bool Wait(int64_t timeoutMs = kInfinite);

 private:
  friend int WaitAny(std::span<Event* const>, int64_t);
  struct Waiter;
  bool TryConsumeLocked();
  Mode m_mode;
  bool m_signalled;
  std::vector<Waiter*> m_waiters;  // threads blocked on this event, under the event lock
};

// Index of the first signalled event (in the order given) that ended the wait,
// or kWaitTimeout. Only that one event is consumed when it is auto-reset.
int WaitAny(std::span<Event* const> events, int64_t timeoutMs = kInfinite);
inline int WaitAny(std::initializer_list<Event*> events, int64_t timeoutMs = kInfinite) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

// A timed sleep that is a wait on an event nobody signals.
void SleepMs(int64_t ms);

}  // namespace platform
