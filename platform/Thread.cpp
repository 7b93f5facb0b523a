/*
 * Runs a body on a std::thread and pairs it with an event set when the body returns. Join waits on
 * that event first, since std::thread::join has no time-out; after a successful Join, Start works
 * again.
 */
#include "platform/Thread.h"

#include <pthread.h>

namespace platform {

Thread::~Thread() { Join(kInfinite); }

bool Thread::Start(std::function<unsigned()> body) {
  if (m_thread.joinable()) return false;
  m_done = std::make_unique<Event>(Event::Mode::Manual, false);
  m_exitCode = 0;
  try {
    m_thread = std::thread([this, fn = std::move(body)] {
      // Stored before the event is set, so the code is ready once the end is signalled.
      m_exitCode = fn();
      m_done->Set();
    });
  } catch (const std::system_error&) {
    m_done.reset();
    return false;
  }
  return true;
}

bool Thread::Join(int64_t timeoutMs) {
  if (!m_thread.joinable()) return true;
  if (!m_done->Wait(timeoutMs)) return false;
  m_thread.join();
  return true;
}

void Thread::RaisePriority() {
  if (!m_thread.joinable()) return;
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  (void)pthread_setschedparam(m_thread.native_handle(), SCHED_RR, &param);
}

}  // namespace platform
