#pragma once
// A connection to the sound server on a threaded main loop of its own. The
// server is never spawned: when none answers, Connect fails quickly and the
// callers fall back to having no sound server.
#include <pulse/pulseaudio.h>

namespace output {

class PulseConnection {
 public:
  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  ~PulseConnection() { Disconnect(); }

  // Waits at most timeoutMs for the server to accept the connection.
  bool Connect(const char* name, int timeoutMs = 2000);
  void Disconnect();
  bool IsConnected() const { return m_loop != nullptr; }

  pa_context* Context() const { return m_context; }
  pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(m_loop); }
  // With the loop locked: wait for Signal from a callback.
  void Wait() { pa_threaded_mainloop_wait(m_loop); }
  void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }
  void Lock() { pa_threaded_mainloop_lock(m_loop); }
  void Unlock() { pa_threaded_mainloop_unlock(m_loop); }
  // With the loop locked: runs an operation to its end; false when it failed or
  // the connection broke.
  bool Complete(pa_operation* op);

 private:
  static void OnContextState(pa_context* c, void* userdata);
  static void OnTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* userdata);

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  bool m_bTimedOut = false;
};

class PulseLock {
 public:
  explicit PulseLock(PulseConnection& conn) : m_conn(conn) { m_conn.Lock(); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;
  ~PulseLock() { Unlock(); }
  void Unlock() {
    if (m_bLocked) m_conn.Unlock();
    m_bLocked = false;
  }

 private:
  PulseConnection& m_conn;
  bool m_bLocked = true;
};

}  // namespace output
