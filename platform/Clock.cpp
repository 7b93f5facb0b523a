/*
 * Reads the steady clock in milliseconds; the 32-bit count wraps about every 49.7 days.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
uint32_t TickMs() { return static_cast<uint32_t>(NowMs()); }
}  // namespace platform
