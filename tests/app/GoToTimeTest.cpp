// What a typed time means and where it leads, with a made-up camera clock.
#include "player/app/program/GoToTime.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using gototime::Parse;
using gototime::Resolve;
using gototime::Target;
using gototime::Typed;
using Kind = Typed::Kind;
using Result = Target::Result;

// Two parts are minutes and seconds, three are a time of day unless a plus makes them elapsed
// hours. Minutes may pass 59 only when they lead, so 75:00 is accepted but 14:60:00 is not. A bare
// number needs the plus: +75 is 75 seconds, while 41 is refused.
TEST(GoToTime, TypedTimes) {
  struct Case {
    const char* text;
    bool time;
    Kind kind;
    // Counted from midnight for a time of day: 14:32:05 is 52325 seconds, so 52325000. Rows with
    // time false carry filler here and in kind, which is never compared.
    int64_t ms;
  } cases[] = {
      {"+41:17", true, Kind::kElapsed, 2477000},      {"41:17", true, Kind::kElapsed, 2477000},
      {" 41:17 ", true, Kind::kElapsed, 2477000},     {"0:05", true, Kind::kElapsed, 5000},
      {"+75", true, Kind::kElapsed, 75000},           {"75:00", true, Kind::kElapsed, 4500000},
      {"+1:02:03", true, Kind::kElapsed, 3723000},    {"14:32:05", true, Kind::kTimeOfDay, 52325000},
      {"0:00:00", true, Kind::kTimeOfDay, 0},         {"23:59:59", true, Kind::kTimeOfDay, 86399000},
      {"24:00:00", false, Kind::kElapsed, 0},         {"14:60:00", false, Kind::kElapsed, 0},
      {"41:60", false, Kind::kElapsed, 0},            {"+1:60:00", false, Kind::kElapsed, 0},
      {"", false, Kind::kElapsed, 0},                 {"+", false, Kind::kElapsed, 0},
      {"abc", false, Kind::kElapsed, 0},              {"1::2", false, Kind::kElapsed, 0},
      {"1:2:3:4", false, Kind::kElapsed, 0},          {"-5:00", false, Kind::kElapsed, 0},
      {"41", false, Kind::kElapsed, 0},               {"12345678901234567890:00", false, Kind::kElapsed, 0},
      {"14:32:05.5", false, Kind::kElapsed, 0},       {"١٤:٣٢", false, Kind::kElapsed, 0},
  };
  for (const Case& c : cases) {
    const auto typed = Parse(QString::fromUtf8(c.text));
    // A mismatch ends the whole test, so later rows do not run.
    ASSERT_EQ(typed.has_value(), c.time) << c.text;
    // A refused text leaves the optional empty, and reading through it below would be undefined.
    if (!typed) continue;
    EXPECT_EQ(typed->kind, c.kind) << c.text;
    EXPECT_EQ(typed->ms, c.ms) << c.text;
  }
}

// A recording from 23:50 on 2 December to 00:20 on 3 December (camera time),
// with no pictures from 00:00 to 00:05: positions count from the first picture.
class NightClock : public ICameraClock {
 public:
  static constexpr int64_t kDay = 86400000;
  static constexpr int64_t kFirst = 1764719400000;  // 2025-12-02 23:50:00 as the camera wrote it
  std::optional<Span> GetSpan() override { return Span{kFirst, kFirst + 30 * 60000}; }
  std::optional<int64_t> PositionOf(int64_t cameraMs) override {
    const int64_t pos = cameraMs - kFirst;
    // Both ends count as held: 00:20:00 gives 1800000, exactly the span's end.
    if (pos < 0 || pos > 30 * 60000) return std::nullopt;
    // Half open: 00:00:00 is refused, but 00:05:00 gives 900000. The gap's five minutes stay in
    // the count, so 00:17:30 is 1650000, not 1350000.
    if (pos >= 10 * 60000 && pos < 15 * 60000) return std::nullopt;  // the gap
    return pos;
  }
};

TEST(GoToTime, WhereATypedTimeLeads) {
  NightClock clock;
  // As long as the clock's span. An elapsed time must stay below it: 29:59 resolves, 30:00 does
  // not.
  constexpr int64_t kDuration = 30 * 60000;
  struct Case {
    const char* text;
    bool withClock;
    Result result;
    int64_t position;
    // The range quoted back on kNotHeld, in the terms the time was resolved in: camera times of
    // day, or elapsed time.
    const char* held;
  } cases[] = {
      {"+10:00", true, Result::kOk, 600000, ""},
      {"29:59", true, Result::kOk, 1799000, ""},
      {"30:00", true, Result::kNotHeld, 0, "0:00 - 30:00"},
      {"23:55:00", true, Result::kOk, 300000, ""},
      {"00:17:30", true, Result::kOk, 1650000, ""},  // after midnight: the next day's
      {"00:02:00", true, Result::kNotHeld, 0, "23:50:00 - 00:20:00"},  // in the gap
      {"12:00:00", true, Result::kNotHeld, 0, "23:50:00 - 00:20:00"},
      {"nonsense", true, Result::kNotATime, 0, ""},
      // Without a camera clock three parts are hours from the start.
      {"0:12:00", false, Result::kOk, 720000, ""},
      {"14:32:05", false, Result::kNotHeld, 0, "0:00 - 30:00"},
  };
  for (const Case& c : cases) {
    // A null clock turns 0:12:00 into twelve minutes from the start, 720000, instead of a time
    // just after midnight.
    const Target t = Resolve(QString::fromUtf8(c.text), kDuration, c.withClock ? &clock : nullptr);
    EXPECT_EQ(t.result, c.result) << c.text;
    // Position and held span are each checked only for the result that gives them meaning.
    if (c.result == Result::kOk) {
      EXPECT_EQ(t.positionMs, c.position) << c.text;
    }
    if (c.result == Result::kNotHeld) {
      EXPECT_EQ(t.heldSpan, QString::fromUtf8(c.held)) << c.text;
    }
  }
}

}  // namespace
