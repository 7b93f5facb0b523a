#include "player/app/program/PanelRules.h"

#include <algorithm>

#include "skin/Geometry.h"

namespace panel {

Layout PanelLayout(const QRect& client, int mode) {
  using skin::Rc;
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
  return 2;
}
}  // namespace

int SlowerKey(int speed) { return kScale[std::max(0, ScaleIndex(speed) - 1)]; }
int FasterKey(int speed) { return kScale[std::min(4, ScaleIndex(speed) + 1)]; }

int64_t KeySeekTarget(int64_t pos, int64_t delta, int64_t duration) {
  const int64_t last = std::max<int64_t>(0, duration - 1000);
  return std::clamp<int64_t>(pos + delta, 0, last);
}

int StepVolume(int volume, int delta) { return std::clamp(volume + delta, 0, kVolumeRange); }

}  // namespace panel
