/*
 * Paints and runs a frameless window whose caption, buttons and resize edges are drawn and
 * hit-tested by hand, leaving the inner rectangle to the content. CalcFrameLayout derives the
 * rectangles from the window's size on a resize, and both painting and the mouse handlers rely on
 * them. A left press records which button, caption or edge was hit, movement drags or resizes
 * through FollowPointer, and the release carries out a button's command through OnSysCommand.
 * Pictures are loaded when the frame is first drawn and kept from then on.
 */
#include "skin/BlackWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include "skin/Assets.h"
#include "skin/Fonts.h"
#include "skin/Geometry.h"

namespace skin {
namespace {

// Indexed by the Picture values, so the order must match them; PaintButton also counts on each
// button's three pictures standing together.
const char* const kPictureFiles[] = {
    "pictures/background.png",    "pictures/QuonPlayer.ico",    "pictures/minnormal.png",
    "pictures/minhover.png",      "pictures/minclick.png",      "pictures/maxnormal.png",
    "pictures/maxhover.png",      "pictures/maxclick.png",      "pictures/restorenormal.png",
    "pictures/restorehover.png",  "pictures/restoreclick.png",  "pictures/closenormal.png",
    "pictures/closehover.png",    "pictures/closeclick.png",
};

Qt::CursorShape EdgeCursor(int edge) {
  switch (edge) {
    case CBlackWindow::kLeft:
    case CBlackWindow::kRight:
      return Qt::SizeHorCursor;
    case CBlackWindow::kTop:
    case CBlackWindow::kBottom:
      return Qt::SizeVerCursor;
    case CBlackWindow::kTopLeft:
    case CBlackWindow::kBottomRight:
      return Qt::SizeFDiagCursor;
    // The two corners left, top right and bottom left, share the other diagonal.
    default:
      return Qt::SizeBDiagCursor;
  }
}

Qt::Edges EdgeSides(int edge) {
  switch (edge) {
    case CBlackWindow::kLeft: return Qt::LeftEdge;
    case CBlackWindow::kTop: return Qt::TopEdge;
    case CBlackWindow::kBottom: return Qt::BottomEdge;
    case CBlackWindow::kRight: return Qt::RightEdge;
    case CBlackWindow::kTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case CBlackWindow::kBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case CBlackWindow::kTopRight: return Qt::TopEdge | Qt::RightEdge;
    default: return Qt::BottomEdge | Qt::RightEdge;
  }
}

}  // namespace

CBlackWindow::CBlackWindow(QWidget* parent)
    : QDialog(parent, (parent ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint) {
  // Without tracking, movement is reported only while a button is held, and neither the hover
  // looks nor the edge cursors would work.
  setMouseTracking(true);
}

CBlackWindow::~CBlackWindow() = default;

// Returns 0 and keeps the previous rectangles when a side is outside 1 to 5000.
int CBlackWindow::CalcFrameLayout() {
  const int W = width();
  const int H = height();
  if (W < 1 || W > 5000 || H < 1 || H > 5000) return 0;
  const int L = 0, T = 0, R = W, B = H;
  const int b = m_nBorder;
  const int h = m_nCaptionHeight;
  // Centres the 20-pixel buttons in the caption: a height of 30 gives y0 = 5. In a window 800 wide
  // the close box then runs from x 770 to 790, the maximise box from 749 to 769 and the minimise
  // box from 728 to 748.
  const int y0 = (h - 20) / 2;
  const int yi = (h - 24) / 2;

  m_rcInner = Rc(L + b, T + h, R - b, B - b);
  m_rcCloseBox = Rc(R - 30, y0, R - 10, y0 + 20);
  m_rcMaxBox = Rc(R - 51, y0, R - 31, y0 + 20);
  m_rcMinBox = Rc(R - 72, y0, R - 52, y0 + 20);
  // Starts below the 4-pixel top edge, so that a press there resizes without also moving, and ends
  // 5 pixels short of the minimise box.
  m_rcCaptionDrag = Rc(L + 10, T + 4, R - 77, h);
  if (m_bShowIcon) {
    m_rcIcon = Rc(L + 7, yi, L + 31, yi + 24);
    m_rcTitle = Rc(L + 32, T, R - 88, h);
  } else {
    m_rcTitle = Rc(L + 7, T, R - 113, h);
  }
  // The strips are 4 pixels thick and stop 4 pixels short of the corners, whose squares are 3 by
  // 3. They do not overlap in a window of ordinary size, so a press marks at most one edge.
  m_rcEdge[kLeft] = Rc(L, T + 4, L + 4, B - 4);
  m_rcEdge[kTop] = Rc(L + 4, T, R - 4, T + 4);
  m_rcEdge[kBottom] = Rc(L + 4, B - 4, R - 4, B);
  m_rcEdge[kRight] = Rc(R - 4, T + 4, R, B - 4);
  m_rcEdge[kTopLeft] = Rc(L, T, L + 3, T + 3);
  m_rcEdge[kBottomLeft] = Rc(L, B - 3, L + 3, B);
  m_rcEdge[kTopRight] = Rc(R - 3, T, R, T + 3);
  m_rcEdge[kBottomRight] = Rc(R - 3, B - 3, R, B);
  return 1;
}

int CBlackWindow::LoadFrameImages() {
  if (m_bLoaded) return 1;
  for (int i = 0; i < kPictureCount; ++i) m_pictures[i] = LoadPicture(QString::fromLatin1(kPictureFiles[i]));
  // Set even when pictures are missing: they stay null, are skipped in drawing, and are not looked
  // for again at each paint.
  m_bLoaded = true;
  return 1;
}

int CBlackWindow::DrawFrame() {
  if (!m_bLoaded && !LoadFrameImages()) return 0;
  if (!isVisible()) return 0;
  // The content panel covers the inner rectangle and draws itself.
  QRegion frame(rect());
  frame -= QRegion(m_rcInner);
  // Paints at once instead of waiting for the event loop, so a hover or pressed look shows
  // immediately.
  repaint(frame);
  return 1;
}

void CBlackWindow::OnSysCommand(unsigned nID, qintptr lParam) {
  (void)lParam;
  // The low four bits of a system command can carry extra detail, so they are masked off before
  // comparing.
  switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
      showMinimized();
      break;
    case SC_MAXIMIZE:
      showMaximized();
      break;
    case SC_RESTORE:
      // Does nothing in an ordinary state, which is how a double click on a caption that cannot be
      // resized ends without effect.
      if (isMinimized() || isMaximized()) showNormal();
      break;
    case SC_CLOSE:
      close();
      break;
    default:
      break;
  }
}

void CBlackWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (CalcFrameLayout()) update();
}

void CBlackWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The maximise button shows the restore pictures while maximised; the title is drawn here.
  if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::WindowTitleChange) update();
}

void CBlackWindow::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  PaintFrame(painter);
}

// Draws from back to front: black, background, icon and title, then the buttons. The order matters
// because each layer covers what lies below it.
void CBlackWindow::PaintFrame(QPainter& painter) {
  if (!m_bLoaded && !LoadFrameImages()) return;
  const int W = width();
  const int H = height();
  const int h = m_nCaptionHeight;

  // The clip keeps the full-size fills below from painting over the content's area.
  QRegion clip(rect());
  clip -= QRegion(m_rcInner);
  painter.setClipRegion(clip);
  // What shows through a transparent or missing background: the frame was
  // composed on a fresh (black) off-screen bitmap before it reached the window.
  painter.fillRect(rect(), QColor(0, 0, 0));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

  const QImage& bg = m_pictures[kBackground];
  if (!bg.isNull()) {
    // The picture's 20-pixel side margins are never shown; rows 0..41 are the
    // caption band and the body starts at row 43.
    const QRect band = QRect(20, 0, bg.width() - 40, 42).intersected(bg.rect());
    // The height asked for reaches one row too far, and the intersection trims it: a picture 600
    // high has rows 43 to 599, 557 of them, not 558. A picture no wider than 40 leaves both parts
    // empty, and they are skipped.
    const QRect body = QRect(20, 43, bg.width() - 40, bg.height() - 42).intersected(bg.rect());
    if (!band.isEmpty()) painter.drawImage(QRect(0, 0, W, h), bg, band);
    if (!body.isEmpty()) painter.drawImage(QRect(0, h, W, H - h), bg, body);
  }
  if (m_bShowIcon && !m_pictures[kIcon].isNull()) painter.drawImage(m_rcIcon, m_pictures[kIcon]);
  if (m_bShowTitle) {
    painter.setFont(SkinFont(QStringLiteral("微软雅黑"), 11));
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawText(m_rcTitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, windowTitle());
  }
  if (m_bShowMinBox) PaintButton(painter, m_rcMinBox, m_nMinBoxState, kMinNormal);
  if (m_bShowMaxBox)
    PaintButton(painter, m_rcMaxBox, m_nMaxBoxState, isMaximized() ? kRestoreNormal : kMaxNormal);
  if (m_bShowCloseBox) PaintButton(painter, m_rcCloseBox, m_nCloseBoxState, kCloseNormal);
}

void CBlackWindow::PaintButton(QPainter& painter, const QRect& rc, int state, Picture normal) {
  // Pictures of a button lie in the order normal, hover, pressed.
  const int offset = state == kHover ? 1 : state == kPressed ? 2 : 0;
  const QImage& picture = m_pictures[normal + offset];
  if (!picture.isNull()) painter.drawImage(rc, picture);
}

// True while a resize is in progress, or from a press on an edge until its marks are cleared.
bool CBlackWindow::AnyEdgeMark() const {
  for (int mark : m_bEdgeMark)
    if (mark) return true;
  return false;
}

void CBlackWindow::UpdateCursor(const QPoint& p, bool pressing) {
  // The shape goes on the window, not on this widget: children inherit a
  // widget's cursor, and the content panel must not show a resize arrow.
  QWindow* window = windowHandle();
  // There is no native window to carry a cursor until the widget has been created on screen.
  if (window == nullptr) return;
  for (int i = 0; i < kEdgeCount; ++i) {
    if (PtIn(m_rcEdge[i], p)) {
      // A press shows the arrow even on a window of fixed size; mere hovering does not.
      if (m_bResizable || pressing) window->setCursor(EdgeCursor(i));
      else window->unsetCursor();
      return;
    }
  }
  // During a resize the pointer can run ahead of the edge, so the arrow stays until the marks are
  // cleared.
  if (!AnyEdgeMark()) window->unsetCursor();
}

void CBlackWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (!PtIn(m_rcInner, p)) {
    const int minState = PtIn(m_rcMinBox, p) ? kHover : kNormal;
    const int maxState = PtIn(m_rcMaxBox, p) ? kHover : kNormal;
    const int closeState = PtIn(m_rcCloseBox, p) ? kHover : kNormal;
    // Repaints only on a change, since movement events come in great numbers.
    if (minState != m_nMinBoxState || maxState != m_nMaxBoxState || closeState != m_nCloseBoxState) {
      m_nMinBoxState = minState;
      m_nMaxBoxState = maxState;
      m_nCloseBoxState = closeState;
      DrawFrame();
    }
  }
  UpdateCursor(p, false);
  if (event->buttons() & Qt::LeftButton) {
    FollowPointer(event->globalPosition());
  } else {
    // Movement without the left button means the drag is over, even if its release never arrived
    // here, as after a move run by the window system.
    m_bMoving = 0;
    for (int& mark : m_bEdgeMark) mark = 0;
  }
  QDialog::mouseMoveEvent(event);
}

// Carries on a move or a resize. The first movement of a drag is offered to the window system; if
// that declines, m_bFollowing stops further offers and the window is moved or resized here until
// the next press.
void CBlackWindow::FollowPointer(const QPointF& global) {
  // Measured in screen coordinates, because local ones shift as the window moves: a pointer going
  // from (500, 300) to (507, 298) moves the window by (7, -2).
  const QPoint delta = (global - m_ptLast).toPoint();
  if (m_bMoving && m_bMovable) {
    if (!m_bFollowing && windowHandle() && windowHandle()->startSystemMove()) {
      // The window system moves the window from here on and keeps the release.
      m_bMoving = 0;
      return;
    }
    m_bFollowing = true;
    if (!delta.isNull()) move(pos() + delta);
  }
  if (AnyEdgeMark() && m_bResizable) {
    if (!m_bFollowing) {
      Qt::Edges sides;
      for (int i = 0; i < kEdgeCount; ++i)
        if (m_bEdgeMark[i]) sides |= EdgeSides(i);
      if (windowHandle() && windowHandle()->startSystemResize(sides)) {
        // The release may not come back to this window, so the marks are cleared now.
        for (int& mark : m_bEdgeMark) mark = 0;
        return;
      }
    }
    m_bFollowing = true;
    QRect g = geometry();
    // Setting one side of a QRect leaves the opposite side in place, so the width or height
    // changes while the far edge stands still. A corner takes part in both directions.
    if (m_bEdgeMark[kLeft] || m_bEdgeMark[kTopLeft] || m_bEdgeMark[kBottomLeft]) g.setLeft(g.left() + delta.x());
    if (m_bEdgeMark[kRight] || m_bEdgeMark[kTopRight] || m_bEdgeMark[kBottomRight]) g.setRight(g.right() + delta.x());
    if (m_bEdgeMark[kTop] || m_bEdgeMark[kTopLeft] || m_bEdgeMark[kTopRight]) g.setTop(g.top() + delta.y());
    if (m_bEdgeMark[kBottom] || m_bEdgeMark[kBottomLeft] || m_bEdgeMark[kBottomRight])
      g.setBottom(g.bottom() + delta.y());
    if (g != geometry()) setGeometry(g);
  }
  // The next movement is measured from here, so each delta is applied once.
  m_ptLast = global;
}

void CBlackWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  // Only buttons that are drawn take presses: an invisible minimise or
  // maximise button must not act on a window that offers neither.
  bool pressed = false;
  // A press only changes the look and the state; the command waits for the release.
  auto press = [&](int shown, const QRect& rc, int& state) {
    if (shown && PtIn(rc, p)) {
      state = kPressed;
      pressed = true;
    }
  };
  press(m_bShowMinBox, m_rcMinBox, m_nMinBoxState);
  press(m_bShowMaxBox, m_rcMaxBox, m_nMaxBoxState);
  press(m_bShowCloseBox, m_rcCloseBox, m_nCloseBoxState);
  if (PtIn(m_rcCaptionDrag, p)) m_bMoving = 1;
  for (int i = 0; i < kEdgeCount; ++i) {
    if (PtIn(m_rcEdge[i], p)) {
      // Marked even when the window cannot be resized; FollowPointer checks that before acting.
      m_bEdgeMark[i] = 1;
      UpdateCursor(p, true);
    }
  }
  m_ptLast = event->globalPosition();
  // Lets the new drag be offered to the window system again, even if the last one was followed by
  // hand.
  m_bFollowing = false;
  if (pressed) DrawFrame();
  QDialog::mousePressEvent(event);
}

void CBlackWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mouseReleaseEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  m_bMoving = 0;
  for (int& mark : m_bEdgeMark) mark = 0;
  // A command can end in this window's deletion, for instance a close with delete-on-close set.
  // The guarded pointer then turns null, and no member may be touched after that.
  QPointer<CBlackWindow> alive(this);
  // Acts only if the button is still in its pressed state and the pointer is over it, so letting
  // go elsewhere cancels the click.
  if (m_bShowMinBox && PtIn(m_rcMinBox, p) && m_nMinBoxState == kPressed) {
    // Put back before the command runs, because the window may be gone afterwards.
    m_nMinBoxState = kNormal;
    OnSysCommand(SC_MINIMIZE, 0);
  }
  if (alive && m_bShowMaxBox && PtIn(m_rcMaxBox, p) && m_nMaxBoxState == kPressed) {
    m_nMaxBoxState = kNormal;
    OnSysCommand(isMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
  }
  if (alive && m_bShowCloseBox && PtIn(m_rcCloseBox, p) && m_nCloseBoxState == kPressed) {
    m_nCloseBoxState = kNormal;
    OnSysCommand(SC_CLOSE, 0);
  }
  if (!alive) return;
  update();
  QDialog::mouseReleaseEvent(event);
}

void CBlackWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && PtIn(m_rcCaptionDrag, event->position().toPoint())) {
    // A window that cannot be resized is never maximised this way.
    if (isMaximized()) OnSysCommand(SC_RESTORE, 0);
    else OnSysCommand(m_bResizable ? SC_MAXIMIZE : SC_RESTORE, 0);
    return;
  }
  // Qt's default treats a double click as another press, so the second of two quick clicks on a
  // button still reaches mousePressEvent.
  QDialog::mouseDoubleClickEvent(event);
}

void CBlackWindow::leaveEvent(QEvent* event) {
  // Ends a caption move only. Edge marks stay until the release or a movement without the button.
  m_bMoving = 0;
  // A hover look must not outlive the pointer; a pressed look waits for the next movement as usual.
  bool changed = false;
  for (int* state : {&m_nMinBoxState, &m_nMaxBoxState, &m_nCloseBoxState}) {
    if (*state == kHover) {
      *state = kNormal;
      changed = true;
    }
  }
  // One repaint serves all three buttons.
  if (changed) DrawFrame();
  QDialog::leaveEvent(event);
}

}  // namespace skin
