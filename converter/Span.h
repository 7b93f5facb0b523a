#pragma once
// A span of a recording to convert ("the ten minutes around an incident"):
// the times a user gives, and where they lie on a recording's time line.
// Pure functions, no FFmpeg, no file: the engine resolves a span against the
// recording it has opened, the command line parses what was typed.
//
// A recording's time line counts milliseconds from its first key frame, as
// the player's position and a whole conversion's MP4 do. Camera times are the
// recording's own stamps (milliseconds since 1970 on the camera's clock, read
// as UTC, as the MP4's creation time is).
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace conv {

// One end of a span as the user gave it.
struct SpanPoint {
  enum class Kind {
    kNone,        // not given: the recording's start, or its end
    kElapsed,     // ms from the recording's first key frame
    kTimeOfDay,   // ms after midnight on the camera's clock (the next such time in the recording)
    kCameraTime,  // ms since 1970 on the camera's clock
  };
  Kind kind = Kind::kNone;
  int64_t ms = 0;
  bool operator==(const SpanPoint&) const = default;
};

struct ConvertSpan {
  SpanPoint from;  // the MP4 starts at the key frame at or before it
  SpanPoint to;    // and ends here (the end is not included)
  bool IsWhole() const { return from.kind == SpanPoint::Kind::kNone && to.kind == SpanPoint::Kind::kNone; }
};

// Reads a time as typed:
//   seconds            "75", "75.5"                  elapsed
//   M:SS, MM:SS        "41:17", "0:05.5"             elapsed
//   H:MM:SS            "1:02:03.5" (one-digit hour)  elapsed
//   +ANY OF THE ABOVE  "+10:00:00"                   elapsed, whatever the hour's digits
//   HH:MM:SS           "14:32:05", "09:00:00.250"    camera time of day (two-digit hour)
//   DATE TIME          "2026-12-03T14:32:05", "2026-12-03 14:32:05.5"   camera time
// Fractions of a second to the millisecond. False, with the reason, for anything else.
bool ParseSpanPoint(std::string_view text, SpanPoint* point, std::string* error);

// What the span is resolved against: the camera time of the recording's first
// key frame and the time of its last record on the recording's time line.
struct RecordingClock {
  int64_t firstKeyCameraMs = 0;
  int64_t durationMs = 0;
};

// The span on the recording's time line: [*fromMs, *toMs), *toMs being
// kToEnd when it runs to the recording's end. A start before the recording
// is its start; an end after it, its end. False, with a message giving the
// recording's own first and last times, when the span ends before it begins
// or lies wholly outside the recording.
constexpr int64_t kToEnd = std::numeric_limits<int64_t>::max();
bool ResolveSpan(const ConvertSpan& span, const RecordingClock& clock, int64_t* fromMs, int64_t* toMs,
                 std::string* error);

// "41:17", "1:02:03.5", "0:05.25": an elapsed time as the command line takes it.
std::string ElapsedText(int64_t ms);
// "2026-12-03 14:32:05" (with ".250" when not on a whole second).
std::string CameraTimeText(int64_t epochMs);

}  // namespace conv
