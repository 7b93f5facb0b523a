/*
 * Brings a PulseAudio context up and down on its own loop thread and turns the library's callbacks
 * into blocking calls. A caller sleeps in Wait with the loop locked; callbacks signal it, and it
 * then looks at the state again. Connect and Disconnect take the lock themselves, so call them
 * without it.
 */
#include "player/output/PulseConnection.h"

#include <pulse/rtclock.h>

namespace output {

bool PulseConnection::Connect(const char* name, int timeoutMs) {
  if (m_loop != nullptr) return false;
  m_loop = pa_threaded_mainloop_new();
  if (m_loop == nullptr) return false;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Morvane");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "video");
  m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), name, props);
  pa_proplist_free(props);
  if (m_context == nullptr) {
    Disconnect();
    return false;
  }
  pa_context_set_state_callback(m_context, &PulseConnection::OnContextState, this);
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(m_loop) < 0) {
    Disconnect();
    return false;
  }
  bool ready = false;
  {
    Lock();
    m_bTimedOut = false;
    // Without this timer a silent server would leave Wait sleeping, as nothing else would signal.
    pa_time_event* timer =
        pa_context_rttime_new(m_context, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC,
                              &PulseConnection::OnTimeout, this);
    for (;;) {
      // Read before the first Wait, because the loop already runs and the context may have become
      // ready before the lock was taken.
      const pa_context_state_t state = pa_context_get_state(m_context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || m_bTimedOut) break;
      Wait();
    }
    if (timer != nullptr) Api()->time_free(timer);
    Unlock();
  }
  if (!ready) Disconnect();
  return ready;
}

void PulseConnection::Disconnect() {
  if (m_loop == nullptr) return;
  if (m_context != nullptr) {
    Lock();
    // Cleared first so that the disconnect does not call back into this object.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    Unlock();
  }
  // Joins the loop thread, so the lock must be free here; afterwards nothing runs beside the
  // clean-up.
  pa_threaded_mainloop_stop(m_loop);
  if (m_context != nullptr) pa_context_unref(m_context);
  m_context = nullptr;
  pa_threaded_mainloop_free(m_loop);
  m_loop = nullptr;
}

bool PulseConnection::Complete(pa_operation* op) {
  if (op == nullptr) return false;
  // A signal may be meant for something else, so the state is tested after each wake-up.
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
      pa_operation_cancel(op);
      break;
    }
    Wait();
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  // Complete uses up the caller's reference, whether the operation succeeded or not.
  pa_operation_unref(op);
  return done;
}

void PulseConnection::OnContextState(pa_context*, void* userdata) {
  static_cast<PulseConnection*>(userdata)->Signal();
}

void PulseConnection::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* self = static_cast<PulseConnection*>(userdata);
  self->m_bTimedOut = true;
  self->Signal();
}

}  // namespace output
