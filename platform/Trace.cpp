/*
 * Prints printf-style text to stderr; the environment is read once, at the first call, so later
 * changes have no effect.
 */
#include "platform/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform {
bool TraceEnabled() {
  static const bool enabled = std::getenv("MORVANE_TRACE") != nullptr;
  return enabled;
}

void Trace(const char* format, ...) {
  if (!TraceEnabled()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
}  // namespace platform
