#pragma once
// Debug trace: written to standard error only when MORVANE_TRACE is set.
namespace platform {
bool TraceEnabled();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace platform
