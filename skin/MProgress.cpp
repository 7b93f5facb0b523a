/*
 * Turns pointer input into a position and draws it as a filled track with marks and a thumb. Press
 * and drag write m_nPos through PosFromPointer, repaint and refresh the tooltip. The release sets
 * m_bChosen and posts the command, and the owner then collects the position with TakeChosenPos.
 * m_bChanged carries a pending change from the press to the release. Painting reads range,
 * position and marks under m_lock, since background threads may be setting them.
 */
#include "skin/MProgress.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>

#include "skin/Assets.h"
#include "skin/ClockText.h"
#include "skin/Command.h"

namespace skin {

CMProgress::CMProgress(QWidget* parent) : CSkinWidget(parent) {
  m_tip.Create(this);
  m_tip.SetDelayTime(200);
  m_pThumb = LoadPicture(QStringLiteral("images/slider.png"));
  m_pTrack = LoadPicture(QStringLiteral("images/strip1.png"));
  m_pFill = LoadPicture(QStringLiteral("images/strip2.png"));
}

int CMProgress::GetRange() {
  platform::Guard lock(m_lock);
  return m_nRange;
}

int CMProgress::GetPos() {
  platform::Guard lock(m_lock);
  return m_nPos;
}

void CMProgress::SetRange(int range) {
  platform::Guard lock(m_lock);
  m_nRange = range;
}

// Neither clamps to the range nor looks at m_bChosen, and does not redraw: a caller that wants the
// new position shown follows with Invalidate.
void CMProgress::SetPos(int pos) {
  platform::Guard lock(m_lock);
  m_nPos = pos;
}

void CMProgress::SetMarks(int in, int out) {
  {
    platform::Guard lock(m_lock);
    m_nMarkIn = in;
    m_nMarkOut = out;
  }
  Invalidate();
}

int CMProgress::TakeChosenPos() {
  platform::Guard lock(m_lock);
  // Cleared under the same lock that reads the position, so no other thread can store a new one in
  // between.
  m_bChosen = 0;
  return m_nPos;
}

void CMProgress::Invalidate() {
  // On the widget's own thread this calls update directly; from another thread it is queued,
  // because widgets may only be touched on theirs.
  QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::AutoConnection);
}

int CMProgress::PosFromPointer(int x) {
  platform::Guard lock(m_lock);
  const uint32_t ux = static_cast<uint32_t>(x);
  const uint32_t m = static_cast<uint32_t>(m_nMargin);
  const uint32_t w = static_cast<uint32_t>(width());
  // Both ends have a catch zone: with width 206 and margin 6, x 0 to 6 gives 0 and x from 200 on
  // gives the full range.
  if (ux <= m) return 0;
  if (ux >= w - m) return m_nRange;
  // 64 bits: a five-hour range in milliseconds times a wide bar overflows 32.
  const uint64_t range = static_cast<uint32_t>(m_nRange);
  return static_cast<int>((ux - m) * range / (w - m));
}

QString CMProgress::TipText() {
  platform::Guard lock(m_lock);
  switch (m_nTipKind) {
    case kNumber:
      return QString::number(m_nPos);
    case kPercent:
      return QStringLiteral("%1%").arg(m_nRange > 0 ? static_cast<int>(int64_t{m_nPos} * 100 / m_nRange) : 0);
    case kTime:
      return ClockText(m_nPos);
    default:
      return QString();
  }
}

void CMProgress::UpdateTip() {
  if (m_nTipKind == kNumber || m_nTipKind == kTime || m_nTipKind == kPercent) m_tip.SetText(TipText());
}

void CMProgress::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    {
      // Held across the whole step so that the picture and the tooltip show the position just
      // chosen. PosFromPointer, TipText and the paintEvent that repaint runs at once all take the
      // lock again, so it has to be re-entrant.
      platform::Guard lock(m_lock);
      m_nPos = PosFromPointer(event->position().toPoint().x());
      repaint();
      m_bChanged = 1;
      UpdateTip();
    }
    m_bDragging = 1;
  }
  CSkinWidget::mousePressEvent(event);
}

void CMProgress::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bTracking) m_bTracking = 1;
  {
    platform::Guard lock(m_lock);
    if (m_bDragging) {
      m_nPos = PosFromPointer(event->position().toPoint().x());
      repaint();
      m_bChanged = 1;
    }
    if (m_bChanged) UpdateTip();
  }
  CSkinWidget::mouseMoveEvent(event);
}

void CMProgress::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    platform::Guard lock(m_lock);
    m_bDragging = 0;
    if (m_bChanged) {
      // Set before the command is posted, so the position is already protected when the owner
      // handles it. A release with no change pending posts nothing.
      m_bChosen = 1;
      PostCommand(parentWidget(), m_nCmdId);
      m_bChanged = 0;
    }
  }
  CSkinWidget::mouseReleaseEvent(event);
}

void CMProgress::OnMouseHover() {
  if (m_nState != 1) {
    m_nState = 1;
    update();
  }
}

void CMProgress::OnMouseLeave() {
  // A drag ends where the pointer leaves; its position stays unreported until
  // the next release over the slider.
  if (m_nState != 0) {
    m_nState = 0;
    update();
  }
  m_bTracking = 0;
  m_bDragging = 0;
}

void CMProgress::paintEvent(QPaintEvent* event) {
  (void)event;
  if (m_pTrack.isNull() || m_pFill.isNull() || m_pThumb.isNull()) return;
  const int L = 0, T = 0, W = width(), H = height(), R = W;
  // One number serves as side margin, track height and half the thumb's size; it also divides
  // below, hence the check for zero.
  const int m = m_nMargin;
  if (m <= 0) return;
  const int y = T + (H - m) / 2;

  int fill = 0;
  {
    platform::Guard lock(m_lock);
    // Width 212, margin 6 and position 500 of 1000 give 200 * 500 / 1000 + 2 = 102 pixels. Without
    // a range the fill stays 0.
    if (m_nRange > 0) fill = static_cast<int>(int64_t{W - 2 * m} * m_nPos / m_nRange + 2);
  }
  if (m_nState == 1) fill = std::min(fill, W - 2 * m);

  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(0xFF00161E));
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);

  // End caps are 30 pixels wide on screen, cut from the picture in proportion
  // to the track height; the middle is stretched from x 30 to 30 before the end.
  const int Iw = m_pTrack.width(), Ih = m_pTrack.height();
  // Picture columns that shrink or grow to 30 pixels at the track's scale: a picture 12 high on a
  // track 6 high needs 60.
  const int c = 30 * Ih / m;
  p.drawImage(QRect(L + m, y, 30, m), m_pTrack, QRect(0, 0, c, Ih));
  p.drawImage(QRect(L + m + 30, y, W - 2 * m - 60, m), m_pTrack, QRect(30, 0, Iw - 60, Ih));
  p.drawImage(QRect(R - m - 30, y, 30, m), m_pTrack, QRect(Iw - c, 0, c, Ih));

  if (fill > 0) {
    const int Fw = m_pFill.width(), Fh = m_pFill.height();
    // Two caps take 60 pixels, so only a longer fill leaves a middle of positive width.
    if (L + fill > 60) {
      const int f = 30 * Fh / m;
      p.drawImage(QRect(L + m, y, 30, m), m_pFill, QRect(0, 0, f, Fh));
      p.drawImage(QRect(L + m + 30, y, fill - 60, m), m_pFill, QRect(30, 0, Fw - 60, Fh));
      p.drawImage(QRect(m + fill - 30, y, 30, m), m_pFill, QRect(Fw - f, 0, f, Fh));
    } else {
      // Too short for caps and a middle: the two ends of the picture, half each.
      const int half = fill / 2;
      const int f = Fh * half / m;
      if (half > 0 && f > 0) {
        p.drawImage(QRect(L + m, y, half, m), m_pFill, QRect(0, 0, f, Fh));
        p.drawImage(QRect(m + half, y, half, m), m_pFill, QRect(Fw - f, 0, f, Fh));
      }
    }
  }

  // The span between the marks, and each mark as a tick across the bar
  // (the start's green, the end's red), under the thumb.
  int in = -1, out = -1, range = 0;
  {
    platform::Guard lock(m_lock);
    in = m_nMarkIn;
    out = m_nMarkOut;
    range = m_nRange;
  }
  if (range > 0 && (in >= 0 || out >= 0)) {
    // Maps a mark to client x, with marks outside the range held at the track's ends. With width
    // 212, margin 6 and range 1000, mark 250 lands at 6 + 50 = 56.
    auto at = [&](int v) { return L + m + static_cast<int>(int64_t{W - 2 * m} * std::clamp(v, 0, range) / range); };
    // A missing mark leaves its side open: the band then runs from the track's start or to its
    // end.
    const int x0 = in >= 0 ? at(in) : L + m;
    const int x1 = out >= 0 ? at(out) : R - m;
    if (x1 > x0) p.fillRect(QRect(x0, y - 2, x1 - x0, m + 4), QColor(255, 196, 0, 110));
    if (in >= 0) p.fillRect(QRect(x0 - 1, T + 1, 3, H - 2), QColor(90, 220, 120));
    if (out >= 0) p.fillRect(QRect(x1 - 1, T + 1, 3, H - 2), QColor(240, 90, 70));
  }

  if (m_nState == 1) {
    // The cap keeps the thumb, 2 * m wide, inside the widget: at width 212 and margin 6 its left
    // edge stops at 200.
    const int x = fill < 0 ? m / 2 : std::min(fill + m / 2, W - 2 * m);
    p.drawImage(QRect(x, T + (H - 2 * m) / 2, 2 * m, 2 * m), m_pThumb);
  }
}

}  // namespace skin
