#pragma once
// What a time typed into the go-to-time dialog means and where it leads.
//   +41:17, 41:17, +1:02:03, +75   time from the start of the file
//   14:32:05                        the camera's time of day
// A file without a camera clock takes 14:32:05 as 14 hours 32 minutes from
// its start, the way its elapsed time is shown from one hour on.
#include <QString>

#include <cstdint>
#include <optional>

#include "player/app/program/CameraClock.h"

namespace gototime {

struct Typed {
  enum class Kind { kElapsed, kTimeOfDay };
  Kind kind = Kind::kElapsed;
  int64_t ms = 0;  // from the start, or since midnight
};
// nullopt: not a time.
std::optional<Typed> Parse(const QString& text);

struct Target {
  enum class Result { kOk, kNotATime, kNotHeld };
  Result result = Result::kNotATime;
  int64_t positionMs = 0;  // where to go (kOk)
  QString heldSpan;        // what the file holds, as shown to the user (kNotHeld)
};
// clock may be null (the file carries no camera time).
Target Resolve(const QString& text, int64_t durationMs, ICameraClock* clock);

}  // namespace gototime
