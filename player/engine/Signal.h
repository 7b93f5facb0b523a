#pragma once
#include "platform/Event.h"

namespace engine {

// Signals a manual-reset event unless it is signalled already. Every Set wakes
// each thread that waits on any event, so the per-packet signals that are
// nearly always up already are skipped; a Reset racing with this test is the
// same race the waits' callers already live with.
inline void Raise(platform::Event& event) {
  if (!event.IsSet()) event.Set();
}

}  // namespace engine
