#include "skin/MListView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "skin/Assets.h"
#include "skin/Command.h"
#include "skin/Fonts.h"
#include "skin/Geometry.h"

namespace skin {
namespace {
const QColor kListBackground = QColor::fromRgba(0xFF263035);
const QColor kSelectedFill = QColor::fromRgba(0xFF668B8B);
const QColor kSelectedText = QColor::fromRgba(0xFFF0FFFF);
const QColor kHoverFill = QColor::fromRgba(0xFF68838B);
const QColor kHoverText = QColor::fromRgba(0xFF000505);
const QColor kPlainText = QColor::fromRgba(0xFF7A8B8B);
}  // namespace

CMListView::CMListView(QWidget* parent) : CSkinWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  m_pDown = LoadPicture(QStringLiteral("images/down.png"));
  m_pUp = LoadPicture(QStringLiteral("images/up.png"));
  m_pScrollThumb = LoadPicture(QStringLiteral("images/SliderList.png"));
}

bool CMListView::AddItem(const QString& text) {
  if (text.size() >= kMaxTextLength) return false;
  platform::Guard lock(m_itemLock);
  if (m_items.size() >= m_nMaxItems) return false;
  m_items.append(text);
  return true;
}

int CMListView::RemoveAllItems() {
  {
    platform::Guard lock(m_itemLock);
    m_items.clear();
  }
  repaint();
  return 1;
}

int CMListView::GetItemCount() {
  platform::Guard lock(m_itemLock);
  return static_cast<int>(m_items.size());
}

bool CMListView::GetItemText(int index, QString& text) {
  platform::Guard lock(m_itemLock);
  if (index < 0 || index >= m_items.size()) return false;
  text = m_items.at(index);
  return !text.isEmpty();
}

bool CMListView::GetSelectedText(QString& text) {
  text.clear();
  return GetItemText(m_nSel, text);
}

CMListView::Scroll CMListView::CalcScroll(int a) {
  platform::Guard scroll(m_scrollLock);
  const int n = GetItemCount();
  if (n == 0 || n * kRowHeight <= a) return {a, ScrollMode::AllVisible};
  // Each hidden row costs the thumb 3 pixels, down to a 20-pixel thumb.
  const int hidden = n - a / kRowHeight;
  if (hidden > a - 20) return {20, ScrollMode::FixedThumb};
  const int q = (a - 20) / hidden;
  if (q >= 1 && q <= 3) return {20, ScrollMode::FixedThumb};
  return {a - 3 * hidden, ScrollMode::ShrinkingThumb};
}

CMListView::View CMListView::CalcView() {
  platform::Guard scroll(m_scrollLock);
  const int n = GetItemCount();
  const int h = height() - 2;
  View view;
  if (h > kRowHeight) view.visible = std::min((h + kRowHeight - 1) / kRowHeight, n);
  const Scroll s = CalcScroll(height() - 28);
  FitThumb(s);
  if (s.mode == ScrollMode::AllVisible) return view;
  // The thumb's travel spans every pixel of the rows that does not fit the
  // band the rows are drawn in, so its end shows the last row whole.
  const int hiddenPx = std::max(0, n * kRowHeight - RowBandHeight());
  const int span = height() - m_nThumbLen - 28;
  const int d = span > 0 ? static_cast<int>(int64_t{m_nThumbPos} * hiddenPx / span) : 0;
  // The band shown starts d pixels into the rows: row d / 35, cut by the remainder.
  view.first = d / kRowHeight;
  view.topHeight = kRowHeight - d % kRowHeight;
  return view;
}

void CMListView::FitThumb(const Scroll& s) {
  m_nThumbLen = s.thumbLen;
  m_nThumbPos = std::clamp(m_nThumbPos, 0, MaxThumbPos());
}

void CMListView::resizeEvent(QResizeEvent* event) {
  CSkinWidget::resizeEvent(event);
  const int L = 0, T = 0, R = width(), B = height();
  m_rcUp = Rc(R - 16, T + 2, R - 2, T + 14);
  m_rcDown = Rc(R - 16, B - 14, R - 2, B - 2);
  m_rcTrack = Rc(R - 16, T + 15, R - 2, B - 15);
  m_rcList = Rc(L + 4, T + 3, R - 17, B - 2);
  m_nTrackLen = B - T - 28;
}

void CMListView::paintEvent(QPaintEvent* event) {
  (void)event;
  const int W = width(), H = height(), T = 0, R = W;
  if (W <= 2 || H <= 2) return;
  // Composed off-screen and copied one pixel in: the outermost ring of the
  // client area is never painted by the list.
  QImage canvas(W - 2, H - 2, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(kListBackground);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);

  if (!m_pUp.isNull() && !m_pDown.isNull() && !m_pScrollThumb.isNull()) {
    p.drawImage(m_rcUp, m_pUp);
    p.drawImage(m_rcDown, m_pDown);
    platform::Guard scroll(m_scrollLock);
    const Scroll s = CalcScroll(H - 28);
    FitThumb(s);
    // The thumb picture's bottom 10 rows are not part of the thumb.
    const QRect source(0, 0, m_pScrollThumb.width(), m_pScrollThumb.height() - 10);
    if (!source.isEmpty()) p.drawImage(QRect(R - 16, T + 15 + m_nThumbPos, 14, s.thumbLen), m_pScrollThumb, source);
  }

  if (GetItemCount() > 0) {
    View view;
    {
      platform::Guard scroll(m_scrollLock);
      view = CalcView();
    }
    if (view.visible > 0) {
      const int rowWidth = W - 19;
      QImage rows(std::max(rowWidth, 1), (view.visible + 1) * kRowHeight, QImage::Format_ARGB32_Premultiplied);
      rows.fill(kListBackground);
      QPainter rp(&rows);
      rp.setRenderHint(QPainter::TextAntialiasing, true);
      rp.setFont(SkinFont(QStringLiteral("微软雅黑"), 10));
      const int t = view.topHeight;
      for (int k = 0; k <= view.visible; ++k) {
        const int index = view.first + k;
        QString text;
        if (!GetItemText(index, text)) continue;
        const int y = kRowHeight * k;
        const QRect row(0, y, rowWidth, kRowHeight);
        // Which row the pointer is over, in the row bitmap's coordinates.
        const unsigned probe = static_cast<unsigned>(t == kRowHeight ? m_nHoverY - 4 : m_nHoverY - t + 31);
        const bool underPointer = static_cast<unsigned>(y) <= probe && probe < static_cast<unsigned>(y + kRowHeight);
        QColor textColor = kPlainText;
        if (m_bSelValid && index == m_nSel) {
          rp.fillRect(row, kSelectedFill);
          textColor = kSelectedText;
        } else if (!m_bThumbDrag && m_bHover && underPointer) {
          rp.fillRect(row, kHoverFill);
          textColor = kHoverText;
          // A pending click selects the row it landed on.
          if (m_bClick) {
            m_nSel = index;
            m_bSelValid = 1;
          }
        }
        rp.setPen(textColor);
        // A name wider than the row loses its middle: its end (the camera's
        // time, the extension) stays in sight.
        rp.drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    rp.fontMetrics().elidedText(text, Qt::ElideMiddle, rowWidth));
      }
      rp.end();
      p.drawImage(QRect(3, 2, rowWidth, H - 2), rows, QRect(0, kRowHeight - t, rowWidth, H - 2));
    }
  }
  p.end();
  QPainter out(this);
  out.drawImage(1, 1, canvas);
}

void CMListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  if (!m_bTracking) m_bTracking = 1;
  if (m_bThumbDrag) {
    m_nThumbPos = std::clamp(m_nThumbPos + pt.y() - m_nLastY, 0, MaxThumbPos());
    repaint();
  } else {
    m_nHoverY = pt.y();
    if (m_bHover) repaint();
  }
  m_nLastX = pt.x();
  m_nLastY = pt.y();
  CSkinWidget::mouseMoveEvent(event);
}

void CMListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pt = event->position().toPoint();
    bool redraw = true;
    if (PtIn(m_rcTrack, pt) && GetItemCount() > 0) {
      const QRect thumb(m_rcTrack.x(), 0 + 14 + m_nThumbPos + 1, m_rcTrack.width(), m_nThumbLen);
      if (PtIn(thumb, pt)) m_bThumbDrag = 1;
      else m_nThumbPos = std::clamp(pt.y() - m_rcTrack.y(), 0, MaxThumbPos());
    } else if (PtIn(m_rcList, pt)) {
      m_bClick = 1;
    } else {
      redraw = false;
    }
    m_nLastX = pt.x();
    m_nLastY = pt.y();
    if (redraw) repaint();
  }
  CSkinWidget::mousePressEvent(event);
}

void CMListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_bThumbDrag = 0;
    m_bClick = 0;
    repaint();
  }
  CSkinWidget::mouseReleaseEvent(event);
}

void CMListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && PtIn(m_rcList, event->position().toPoint())) {
    m_bClick = 1;
    repaint();
    PostCommand(parentWidget(), m_nCmdId);
  }
  event->accept();
}

void CMListView::wheelEvent(QWheelEvent* event) {
  // One notch (120) moves the thumb one pixel, up for a forward turn. Smaller
  // steps from touchpads add up instead of being lost.
  m_nWheelRest += event->angleDelta().y();
  const int step = m_nWheelRest / -120;
  m_nWheelRest %= 120;
  if (step != 0) {
    m_nThumbPos += step;
    if (step < 0) m_nThumbPos = std::max(m_nThumbPos, 0);
    else m_nThumbPos = std::min(m_nThumbPos, MaxThumbPos());
    repaint();
  }
  event->accept();
}

void CMListView::OnMouseHover() { m_bHover = 1; }

void CMListView::OnMouseLeave() {
  m_bTracking = 0;
  m_bHover = 0;
  m_bThumbDrag = 0;
  m_bClick = 0;
  update();  // the row under the pointer loses its highlight
}

}  // namespace skin
