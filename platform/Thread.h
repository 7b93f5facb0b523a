#pragma once
// A joinable thread whose join can time out. Nothing is ever detached: the
// destructor waits for the body to end.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Event.h"

namespace platform {

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Starts the body; false when a thread is already running or could not be started.
  bool Start(std::function<unsigned()> body);
  // True when the body has ended within the time-out; the thread is then joined.
  bool Join(int64_t timeoutMs = kInfinite);
  bool IsStarted() const { return m_thread.joinable(); }
  bool HasEnded() const { return m_done && m_done->IsSet(); }
  unsigned ExitCode() const { return m_exitCode; }
  // Best effort, as on the original platform: failure is ignored.
  void RaisePriority();

 private:
  std::thread m_thread;
  std::unique_ptr<Event> m_done;
  unsigned m_exitCode = 0;
};

}  // namespace platform
