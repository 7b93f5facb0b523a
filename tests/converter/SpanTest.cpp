/*
 * Checks, through tables of examples, how a typed time becomes a point and how two points become a
 * stretch of a recording in milliseconds. ParseSpanPoint classifies the text first; ResolveSpan
 * then places the points against the first key frame's camera time and the duration. The last test
 * goes the other way, from milliseconds to text, and feeds ElapsedText back into the parser.
 */
#include <gtest/gtest.h>

#include "converter/Span.h"

using conv::ConvertSpan;
using conv::SpanPoint;
using Kind = conv::SpanPoint::Kind;

namespace {

// 2026-12-14 09:00:00 UTC, the recording writer's default start.
constexpr int64_t kMorning = 1'797'238'800'000;

TEST(Span, TimesAsTyped) {
  // A refused row's kind and ms are not compared: the loop moves on once the message is checked.
  struct Case {
    const char* text;
    bool ok;
    Kind kind;
    int64_t ms;
  };
  // The shape of the text picks the kind. 14:32:05, with a two-digit hour, is a time of day, while
  // 1:02:03.5 and 100:00:00 are elapsed, and a leading plus makes 10:00:00 elapsed too. Digits
  // past the millisecond are cut off, so .1234 gives 123.
  const Case cases[] = {
      {"75", true, Kind::kElapsed, 75'000},
      {"75.5", true, Kind::kElapsed, 75'500},
      {"41:17", true, Kind::kElapsed, (41 * 60 + 17) * 1000},
      {"0:05.25", true, Kind::kElapsed, 5'250},
      {"1:02:03.5", true, Kind::kElapsed, (3600 + 2 * 60 + 3) * 1000 + 500},
      {"100:00:00", true, Kind::kElapsed, 100 * 3'600'000},
      {"+10:00:00", true, Kind::kElapsed, 10 * 3'600'000},
      {"14:32:05", true, Kind::kTimeOfDay, (14 * 3600 + 32 * 60 + 5) * 1000},
      {"09:00:00.1234", true, Kind::kTimeOfDay, 9 * 3'600'000 + 123},
      {"2026-12-14T09:00:00", true, Kind::kCameraTime, kMorning},
      {"2026-12-14 09:00:01.5", true, Kind::kCameraTime, kMorning + 1'500},
      {"2028-02-29T00:00:00", true, Kind::kCameraTime, 1'835'395'200'000},
      {"", false, Kind::kNone, 0},
      {"1:2", false, Kind::kNone, 0},
      {"41:60", false, Kind::kNone, 0},
      {"24:00:00", false, Kind::kNone, 0},
      {"1:60:00", false, Kind::kNone, 0},
      {"-5", false, Kind::kNone, 0},
      {"5s", false, Kind::kNone, 0},
      {"2026-02-29T00:00:00", false, Kind::kNone, 0},
      {"2026-12-14T9:00:00", false, Kind::kNone, 0},
      {"1:02:03:04", false, Kind::kNone, 0},
      {"12345678901", false, Kind::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SpanPoint p;
    std::string error;
    ASSERT_EQ(conv::ParseSpanPoint(c.text, &p, &error), c.ok) << error;
    if (!c.ok) {
      // A refusal has to quote the text it refuses.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(p, (SpanPoint{c.kind, c.ms}));
  }
}

TEST(Span, WhereASpanLiesInARecording) {
  struct Case {
    const char* name;
    const char* from;  // empty: not given
    const char* to;
    int64_t firstKey;  // camera time of the first key frame
    int64_t duration;
    bool ok;
    int64_t fromMs, toMs;
    const char* message;  // part of the refusal
  };
  // Two seconds before midnight, so 00:00:01 belongs to the next day and lies 3'000 ms in.
  const int64_t nearMidnight = kMorning - 9 * 3'600'000 - 2'000;  // 2026-12-13 23:59:58
  // The ends differ at the edges: 08:59:59 is a second before the first key frame and is pulled up
  // to 0, but an end of 2:00 in a one-minute recording stays 120'000. A span wholly outside is
  // refused, and so is one of no length.
  const Case cases[] = {
      {"elapsed", "41:17", "45:00", kMorning, 3'600'000, true, 2'477'000, 2'700'000, ""},
      {"to the end", "10", "", kMorning, 60'000, true, 10'000, conv::kToEnd, ""},
      {"from the start", "", "0:30", kMorning, 60'000, true, 0, 30'000, ""},
      {"time of day", "09:00:10", "09:00:20.5", kMorning, 60'000, true, 10'000, 20'500, ""},
      {"date and time", "2026-12-14T09:00:10", "2026-12-14 09:00:20", kMorning, 60'000, true, 10'000, 20'000, ""},
      {"time of day past midnight", "00:00:01", "00:00:04", nearMidnight, 10'000, true, 3'000, 6'000, ""},
      {"to past midnight from before it", "23:59:59", "00:00:02", nearMidnight, 10'000, true, 1'000, 4'000, ""},
      {"a start before the first key frame is its start", "08:59:59", "09:00:05", kMorning, 60'000, true, 0, 5'000,
       ""},
      {"an end after the recording is its end", "0:50", "2:00", kMorning, 60'000, true, 50'000, 120'000, ""},
      {"beyond the end", "2:00", "3:00", kMorning, 60'000, false, 0, 0, "runs from 0:00 to 1:00"},
      {"beyond the end, camera times in the message", "10:00:00", "", kMorning, 60'000, false, 0, 0,
       "camera time 2026-12-14 09:00:00 to 2026-12-14 09:01:00"},
      {"a day later", "2026-12-15T09:00:10", "", kMorning, 60'000, false, 0, 0, "outside the recording"},
      {"before the recording", "2026-12-14T08:00:00", "2026-12-14T08:30:00", kMorning, 60'000, false, 0, 0,
       "outside the recording"},
      {"ends before it begins", "0:30", "0:20", kMorning, 60'000, false, 0, 0, "before it begins"},
      {"empty", "0:30", "0:30", kMorning, 60'000, false, 0, 0, "before it begins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertSpan span;
    std::string error;
    // A point not given keeps its default, which must resolve to 0 for the start and kToEnd for
    // the end.
    if (*c.from) {
      ASSERT_TRUE(conv::ParseSpanPoint(c.from, &span.from, &error));
    }
    if (*c.to) {
      ASSERT_TRUE(conv::ParseSpanPoint(c.to, &span.to, &error));
    }
    // 0 is a valid answer, so -1 shows up a success that left them unset.
    int64_t from = -1, to = -1;
    ASSERT_EQ(conv::ResolveSpan(span, {c.firstKey, c.duration}, &from, &to, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(from, c.fromMs);
      EXPECT_EQ(to, c.toMs);
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

// Trailing zeros of a fraction are dropped: 3'723'500 is 3'723 s and 500 ms, written 1:02:03.5.
TEST(Span, TimesAsWritten) {
  EXPECT_EQ(conv::ElapsedText(2'477'000), "41:17");
  EXPECT_EQ(conv::ElapsedText(3'723'500), "1:02:03.5");
  EXPECT_EQ(conv::ElapsedText(5'250), "0:05.25");
  EXPECT_EQ(conv::CameraTimeText(kMorning + 250), "2026-12-14 09:00:00.25");
  EXPECT_EQ(conv::CameraTimeText(1'835'395'200'000), "2028-02-29 00:00:00");
  // What is written reads back as the same time.
  for (int64_t ms : {0LL, 999LL, 59'999LL, 3'599'999LL, 360'000'000LL}) {
    // The last value is 100 hours, whose three-digit hour field reads back as elapsed and not as a
    // time of day.
    SpanPoint p;
    std::string error;
    ASSERT_TRUE(conv::ParseSpanPoint(conv::ElapsedText(ms), &p, &error)) << error;
    EXPECT_EQ(p.ms, ms);
  }
}

}  // namespace
