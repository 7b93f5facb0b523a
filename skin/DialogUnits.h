#pragma once
// Window templates are laid out in dialog units of the 8-point dialog font; at
// 96 DPI its base units are 6 x 13 pixels, so x = du * 6 / 4 and y = du * 13 / 8,
// rounded half away from zero like the conversion the templates were made for.
#include <QRect>

namespace skin {

constexpr int DuToPxX(int du) {
  const int n = du * 6;
  return n >= 0 ? (n + 2) / 4 : -((-n + 2) / 4);
}

constexpr int DuToPxY(int du) {
  const int n = du * 13;
  return n >= 0 ? (n + 4) / 8 : -((-n + 4) / 8);
}

// A control at (x, y) of size w x h in dialog units. The edges are converted, not
// the size, so neighbouring controls that share an edge in the template still do.
inline QRect DuRect(int x, int y, int w, int h) {
  const int left = DuToPxX(x);
  const int top = DuToPxY(y);
  return QRect(left, top, DuToPxX(x + w) - left, DuToPxY(y + h) - top);
}

}  // namespace skin
