#pragma once
// Times as people read them on a player: "0:05", "41:17", "1:02:03". Seconds
// and minutes under an hour always take two digits, hours appear from one
// hour on.
#include <QString>

#include <cstdint>

namespace skin {

// ms is cut to whole seconds; a negative time reads 0:00.
QString ClockText(int64_t ms);

}  // namespace skin
