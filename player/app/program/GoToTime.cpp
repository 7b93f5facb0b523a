#include "player/app/program/GoToTime.h"

#include <QStringList>

#include "skin/ClockText.h"

namespace gototime {

namespace {

constexpr int64_t kDayMs = 86400000;
// No field longer than this: nothing a file holds needs more, and the sum cannot overflow.
constexpr qsizetype kMaxDigits = 6;

std::optional<int64_t> Number(const QString& field) {
  if (field.isEmpty() || field.size() > kMaxDigits) return std::nullopt;
  int64_t value = 0;
  for (const QChar c : field) {
    // ASCII digits only: QChar::isDigit also takes other scripts' digits.
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

// The time of day of a camera time: read as the camera wrote it, no zone.
QString TimeOfDay(int64_t cameraMs) {
  const int64_t s = ((cameraMs % kDayMs) + kDayMs) % kDayMs / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QChar(u'0'))
      .arg(s / 60 % 60, 2, 10, QChar(u'0'))
      .arg(s % 60, 2, 10, QChar(u'0'));
}

}  // namespace

std::optional<Typed> Parse(const QString& text) {
  QString t = text.trimmed();
  const bool plus = t.startsWith(u'+');
  if (plus) t.remove(0, 1);
  const QStringList parts = t.split(u':');
  if (parts.size() > 3 || (parts.size() == 1 && !plus)) return std::nullopt;
  int64_t fields[3] = {0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const auto n = Number(parts[i]);
    if (!n) return std::nullopt;
    fields[i] = *n;
  }
  // Every part after the first counts up to 59; the first may run on (75:00).
  for (qsizetype i = 1; i < parts.size(); ++i)
    if (fields[i] > 59) return std::nullopt;
  Typed out;
  if (parts.size() == 3 && !plus) {
    if (fields[0] > 23) return std::nullopt;
    out.kind = Typed::Kind::kTimeOfDay;
  }
  int64_t seconds = 0;
  for (qsizetype i = 0; i < parts.size(); ++i) seconds = seconds * 60 + fields[i];
  out.ms = seconds * 1000;
  return out;
}

Target Resolve(const QString& text, int64_t durationMs, ICameraClock* clock) {
  Target out;
  const auto typed = Parse(text);
  if (!typed) return out;
  const auto span = clock != nullptr ? clock->GetSpan() : std::nullopt;
  if (typed->kind == Typed::Kind::kTimeOfDay && span) {
    // The first day of the file that has this time, then the next.
    for (int64_t day = span->firstMs / kDayMs * kDayMs; day <= span->lastMs; day += kDayMs) {
      const int64_t at = day + typed->ms;
      if (at < span->firstMs || at > span->lastMs) continue;
      if (const auto pos = clock->PositionOf(at)) {
        out.result = Target::Result::kOk;
        out.positionMs = *pos;
        return out;
      }
    }
    out.result = Target::Result::kNotHeld;
    out.heldSpan = TimeOfDay(span->firstMs) + QStringLiteral(" - ") + TimeOfDay(span->lastMs);
    return out;
  }
  // From the start: the end itself holds no picture to show.
  if (typed->ms >= durationMs) {
    out.result = Target::Result::kNotHeld;
    out.heldSpan = skin::ClockText(0) + QStringLiteral(" - ") + skin::ClockText(durationMs);
    return out;
  }
  out.result = Target::Result::kOk;
  out.positionMs = typed->ms;
  return out;
}

}  // namespace gototime
