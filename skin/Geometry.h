#pragma once
// Rectangles as the layouts give them: left, top, right, bottom with the right
// and bottom edges outside the rectangle.
#include <QPoint>
#include <QRect>

namespace skin {

inline QRect Rc(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// Unlike QRect::contains, an inverted rectangle holds no point.
inline bool PtIn(const QRect& rc, const QPoint& p) {
  return p.x() >= rc.x() && p.x() < rc.x() + rc.width() && p.y() >= rc.y() && p.y() < rc.y() + rc.height();
}

}  // namespace skin
