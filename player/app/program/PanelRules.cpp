/*
 * Works out values for the main panel: window rectangles, the next speed, the target of a key seek
 * or volume step, and the texts for camera times and clip names. The functions keep no state and
 * touch neither windows nor engine, so they may be called in any order. A caller passes in the
 * current value and gets the new one back.
 */
#include "player/app/program/PanelRules.h"

#include <ctime>

#include <algorithm>

#include "skin/Geometry.h"

namespace panel {

Layout PanelLayout(const QRect& client, int mode) {
  using skin::Rc;
  // R and B are left plus width and top plus height, because QRect::right() and bottom() give one
  // less.
  const int L = client.left(), T = client.top();
  const int R = client.left() + client.width(), B = client.top() + client.height();
  Layout out;
  if (mode == kListShown) {
    out.ctrl = Rc(L, B - 80, R - 246, B);
    out.list = Rc(R - 245, T, R, B);
    out.video = Rc(L, T + 39, R - 245, B - 80);
    out.status = Rc(L, T, R - 246, T + 38);
  } else {
    out.ctrl = Rc(L, B - 80, R, B);
    out.list = QRect(0, 0, 0, 0);
    out.video = Rc(L, T + 39, R, B - 80);
    out.status = Rc(L, T, R, T + 38);
  }
  return out;
}

// The buttons go round: normal, half, quarter, normal again. From a fast speed this one goes
// straight to half, whereas the keys below move one step and stop at the ends.
int SlowerButton(int speed) {
  if (speed == kHalf) return kQuarter;
  if (speed == kQuarter) return kNormal;
  return kHalf;
}

int FasterButton(int speed) {
  if (speed == kDouble) return kFourfold;
  if (speed == kFourfold) return kNormal;
  return kDouble;
}

namespace {
// The speeds from slowest to fastest.
constexpr int kScale[] = {kQuarter, kHalf, kNormal, kDouble, kFourfold};

int ScaleIndex(int speed) {
  for (int i = 0; i < 5; ++i)
    if (kScale[i] == speed) return i;
  // An unknown speed counts as normal, so the keys always index inside kScale.
  return 2;
}
}  // namespace

int SlowerKey(int speed) { return kScale[std::max(0, ScaleIndex(speed) - 1)]; }
int FasterKey(int speed) { return kScale[std::min(4, ScaleIndex(speed) + 1)]; }

int64_t KeySeekTarget(int64_t pos, int64_t delta, int64_t duration) {
  // Key seeks stop a second before the end: from 58,000 of 60,000, a step of 5,000 lands on
  // 59,000. The floor of 0 keeps clamp's bounds in order for files under a second.
  const int64_t last = std::max<int64_t>(0, duration - 1000);
  return std::clamp<int64_t>(pos + delta, 0, last);
}

int StepVolume(int volume, int delta) { return std::clamp(volume + delta, 0, kVolumeRange); }

}  // namespace panel

namespace panel {

QString CameraTimeText(int64_t cameraMs) {
  constexpr int64_t kYear2000Ms = 946'684'800'000;
  constexpr int64_t kYear2100Ms = 4'102'444'800'000;
  // Outside the years 2000 to 2099 only the time of day is shown. Negative times round down, so -1
  // ms reads 23:59:59.
  const bool bDated = cameraMs >= kYear2000Ms && cameraMs < kYear2100Ms;
  // The camera's wall time is kept as if it were UTC, so no zone moves it.
  const time_t secs = static_cast<time_t>(cameraMs >= 0 ? cameraMs / 1000 : (cameraMs - 999) / 1000);
  std::tm t{};
  if (::gmtime_r(&secs, &t) == nullptr) return {};
  const QString time = QString::asprintf("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  if (!bDated) return time;
  return QString::asprintf("%04d-%02d-%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) + time;
}

QString ClipFileName(const QString& file, int64_t inMs, std::optional<int64_t> cameraMs) {
  QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A name whose only dot comes first is kept whole, since cutting there would leave nothing.
  if (dot > 0) name.truncate(dot);
  QString at;
  if (cameraMs) {
    // The second modulo brings times before 1970 into the day: -1,000 becomes 86,399 seconds,
    // written 23-59-59.
    const int64_t day = ((*cameraMs % 86'400'000) + 86'400'000) % 86'400'000 / 1000;
    at = QString::asprintf("%02d-%02d-%02d", static_cast<int>(day / 3600), static_cast<int>(day / 60 % 60),
                           static_cast<int>(day % 60));
  } else {
    // Without a camera time the mark's place names the clip: 75,000 gives 1-15 and 3,725,000 gives
    // 1-02-05.
    const int64_t s = std::max<int64_t>(inMs, 0) / 1000;
    at = s >= 3600 ? QString::asprintf("%d-%02d-%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                                       static_cast<int>(s % 60))
                   : QString::asprintf("%d-%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  }
  return name + QLatin1Char(' ') + at + QStringLiteral(".mp4");
}

}  // namespace panel
