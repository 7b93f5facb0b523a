#pragma once
#include <cstdint>

namespace platform {
// Milliseconds on a steady clock; the origin is arbitrary, only differences count.
int64_t NowMs();
// The same clock in 32 bits, wrapping like the tick counter the engines were designed on.
uint32_t TickMs();
}  // namespace platform
