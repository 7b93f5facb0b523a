/*
 * Turns typed times into a half-open range of milliseconds on a recording's time line, and such
 * times back into text. ParseSpanPoint picks a kind of time from the text's shape alone and stores
 * its milliseconds, without knowing the recording. ResolveSpan later places both ends through
 * Locate, the start first, because a time of day given as the end is searched for after it.
 * Nothing is shared between calls, and results are written only on success, the error text only on
 * failure.
 */
#include "converter/Span.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace conv {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// The % operator keeps the dividend's sign, so a time before 1970 would give a negative time of
// day; here -1 ms in a day becomes 86,399,999. m must be positive.
int64_t FloorMod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Signs and empty text fail here, so no typed field can be negative and the empty parts Split
// yields for "1::2" are refused.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits as a number, at most 9 of them (no overflow, and no time needs more).
bool Number(std::string_view s, int64_t* value) {
  if (!AllDigits(s) || s.size() > 9) return false;
  int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  *value = v;
  return true;
}

// "SS" or "SS.fff..." as milliseconds; with two, exactly two digits before the point.
bool Seconds(std::string_view s, bool two, int64_t* ms) {
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  int64_t secs = 0;
  if (!Number(whole, &secs) || (two && whole.size() != 2)) return false;
  int64_t frac = 0;
  if (dot != std::string_view::npos) {
    std::string_view digits = s.substr(dot + 1);
    if (!AllDigits(digits)) return false;
    // Digits past the third are cut, not rounded, and short fractions are scaled up: ".5" gives 5,
    // then 500 ms; ".1239" gives 123 ms.
    digits = digits.substr(0, 3);
    Number(digits, &frac);
    for (size_t i = digits.size(); i < 3; ++i) frac *= 10;
  }
  *ms = secs * 1000 + frac;
  return true;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day last, so month lengths follow one formula. For
  // 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
  // - 719468 is day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "HH:MM:SS[.f]" as ms after midnight.
bool ClockTime(std::string_view s, int64_t* ms) {
  const auto parts = Split(s, ':');
  int64_t h = 0, m = 0, sec = 0;
  if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2 || !Number(parts[0], &h) ||
      !Number(parts[1], &m) || !Seconds(parts[2], true, &sec) || h > 23 || m > 59 || sec >= 60'000)
    return false;
  *ms = (h * 60 + m) * 60'000 + sec;
  return true;
}

// An elapsed time: "S", "M:SS" or "H:MM:SS", each with a fraction.
bool Elapsed(std::string_view s, int64_t* ms) {
  const auto parts = Split(s, ':');
  int64_t h = 0, m = 0, sec = 0;
  switch (parts.size()) {
    case 1: return Seconds(parts[0], false, ms);
    case 2:
      // Minutes have no upper limit when no hour is given: "90:00" is 5,400,000 ms.
      if (!Number(parts[0], &m) || !Seconds(parts[1], true, &sec) || sec >= 60'000) return false;
      *ms = m * 60'000 + sec;
      return true;
    case 3:
      if (!Number(parts[0], &h) || parts[1].size() != 2 || !Number(parts[1], &m) || m > 59 ||
          !Seconds(parts[2], true, &sec) || sec >= 60'000)
        return false;
      *ms = (h * 60 + m) * 60'000 + sec;
      return true;
    default: return false;
  }
}

std::string Fraction(int64_t ms) {
  const int64_t frac = ms % 1000;
  if (frac == 0) return {};
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(frac));
  // 250 becomes ".25" and 5 stays ".005". A zero fraction has already returned, so a nonzero digit
  // is left to stop the trimming.
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  return text;
}

// Where a point lies on the recording's time line; a time of day is taken at
// its first occurrence at or after notBefore (or just before the recording's
// start, when that is nearer).
int64_t Locate(const SpanPoint& p, const RecordingClock& clock, int64_t notBefore) {
  switch (p.kind) {
    case SpanPoint::Kind::kNone: return 0;
    case SpanPoint::Kind::kElapsed: return p.ms;
    case SpanPoint::Kind::kCameraTime: return p.ms - clock.firstKeyCameraMs;
    case SpanPoint::Kind::kTimeOfDay: {
      // The outer FloorMod carries times past midnight: with a first key frame at 23:50, 00:10
      // lies 20 minutes in. With one at 14:00 and an hour's recording, 13:55 comes out as 23 h 55
      // min, which the test below turns into -5 minutes. That applies only to a span's start, as
      // an end is located with notBefore of at least 1.
      int64_t at = FloorMod(p.ms - FloorMod(clock.firstKeyCameraMs, kDayMs), kDayMs);
      // A time a little before the first key frame is before the recording,
      // not nearly a day into it.
      if (at > clock.durationMs && kDayMs - at <= kDayMs / 2 && notBefore <= 0) return at - kDayMs;
      while (at < notBefore) at += kDayMs;
      return at;
    }
  }
  return 0;
}

}  // namespace

bool ParseSpanPoint(std::string_view text, SpanPoint* point, std::string* error) {
  auto bad = [&] {
    *error = "'" + std::string(text) + "' is not a time (41:17, 1:02:03.5, 14:32:05 or 2026-12-03T14:32:05)";
    return false;
  };
  int64_t ms = 0;
  if (!text.empty() && text[0] == '+') {
    if (!Elapsed(text.substr(1), &ms)) return bad();
    *point = {SpanPoint::Kind::kElapsed, ms};
    return true;
  }
  const size_t sep = text.find_first_of("T ");
  if (sep != std::string_view::npos) {
    const auto date = Split(text.substr(0, sep), '-');
    int64_t y = 0, mo = 0, d = 0, tod = 0;
    // The month's range must be checked here, as it indexes kDays below.
    if (date.size() != 3 || date[0].size() != 4 || date[1].size() != 2 || date[2].size() != 2 ||
        !Number(date[0], &y) || !Number(date[1], &mo) || !Number(date[2], &d) || mo < 1 || mo > 12 || d < 1 ||
        !ClockTime(text.substr(sep + 1), &tod))
      return bad();
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[mo - 1] + (mo == 2 && LeapYear(y) ? 1 : 0)) return bad();
    *point = {SpanPoint::Kind::kCameraTime, DaysFromCivil(y, mo, d) * kDayMs + tod};
    return true;
  }
  const auto parts = Split(text, ':');
  if (parts.size() == 3 && parts[0].size() == 2) {
    // Two digits in the hour settle the kind: "25:00:00" is refused, not read as elapsed, while
    // "+25:00:00" was taken above.
    if (!ClockTime(text, &ms)) return bad();
    *point = {SpanPoint::Kind::kTimeOfDay, ms};
    return true;
  }
  if (!Elapsed(text, &ms)) return bad();
  *point = {SpanPoint::Kind::kElapsed, ms};
  return true;
}

bool ResolveSpan(const ConvertSpan& span, const RecordingClock& clock, int64_t* fromMs, int64_t* toMs,
                 std::string* error) {
  const int64_t from = span.from.kind == SpanPoint::Kind::kNone ? 0 : Locate(span.from, clock, 0);
  int64_t to = kToEnd;
  // The + 1 makes an end at the same time of day as the start fall a day later instead of giving
  // an empty span.
  if (span.to.kind != SpanPoint::Kind::kNone) to = Locate(span.to, clock, std::max<int64_t>(from, 0) + 1);
  // Compared before the start is raised to 0, so the message can show negative times.
  if (to <= from) {
    *error = "the span ends (" + ElapsedText(to) + ") before it begins (" + ElapsedText(from) +
             ") on the recording's time line";
    return false;
  }
  // A start before the recording is allowed if the end is after 0. A late end is passed on
  // unclamped.
  if (from > clock.durationMs || to <= 0) {
    *error = "the span lies outside the recording, which runs from 0:00 to " + ElapsedText(clock.durationMs) +
             " (camera time " + CameraTimeText(clock.firstKeyCameraMs) + " to " +
             CameraTimeText(clock.firstKeyCameraMs + clock.durationMs) + ")";
    return false;
  }
  *fromMs = std::max<int64_t>(from, 0);
  *toMs = to;
  return true;
}

std::string ElapsedText(int64_t ms) {
  const bool negative = ms < 0;
  // The sign comes off first, or each field would be negative: -65,500 gives "-1:05.5".
  if (negative) ms = -ms;
  const int64_t s = ms / 1000;
  char buf[48];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  return (negative ? "-" : "") + std::string(buf) + Fraction(ms);
}

std::string CameraTimeText(int64_t epochMs) {
  // Taking the remainder off first rounds towards the earlier day: -1 ms is day -1, at
  // 23:59:59.999.
  const int64_t days = (epochMs - FloorMod(epochMs, kDayMs)) / kDayMs;
  const int64_t tod = FloorMod(epochMs, kDayMs);
  // Civil date from days since 1970 (the inverse of DaysFromCivil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March (0) to February (11). Day 0 gives doy 306, so mp 10, d 1 and m 1;
  // January and February then add back the year DaysFromCivil took off, 1969 to 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  const int64_t s = tod / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02d-%02d %02d:%02d:%02d", y, static_cast<int>(m),
                static_cast<int>(d), static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf + Fraction(tod);
}

}  // namespace conv
