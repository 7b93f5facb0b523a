#pragma once
// The skinned frame of every top-level window of both programs: a window
// without the window system's decorations whose caption band, icon, title and
// caption buttons are drawn here from the pictures in pictures/. The caption
// moves the window and the edges and corners resize it; both are handed to the
// window system where it can do them (it must on Wayland, where a program
// cannot place its own window), else the window follows the pointer itself.
//
// Derived windows set the m_b... settings in their constructor, place their
// content in m_rcInner after CalcFrameLayout (override resizeEvent, call the
// base first), and see the caption buttons as system commands in OnSysCommand.
#include <QDialog>
#include <QImage>
#include <QRect>

#include "skin/Command.h"

namespace skin {

inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_MAXIMIZE = 0xF030;
inline constexpr unsigned SC_RESTORE = 0xF120;
inline constexpr unsigned SC_CLOSE = 0xF060;

class CBlackWindow : public QDialog, public CMessageTarget {
  Q_OBJECT

 public:
  // A window without parent is a top-level application window (own task-bar
  // entry); with a parent it is a dialog of that window (the about box).
  explicit CBlackWindow(QWidget* parent = nullptr);
  ~CBlackWindow() override;

  // Recomputes every rectangle from the client rectangle; 0 (and the old
  // rectangles kept) when a side is outside 1..5000 pixels.
  int CalcFrameLayout();
  // Redraws the frame at once; 0 when the pictures cannot be had or the window is not shown.
  int DrawFrame();
  // Loads the fourteen frame pictures once; a picture that cannot be read stays
  // empty and is left out of the drawing.
  int LoadFrameImages();

  // The caption buttons and the caption double-click end here, synchronously.
  // The default minimises, maximises, restores or closes the window; derived
  // windows handle their own numbers and pass the rest on.
  virtual void OnSysCommand(unsigned nID, qintptr lParam);

  // Settings (0 = off), set by the derived window before it is shown.
  int m_bShowIcon = 0;
  int m_bShowTitle = 0;
  int m_bShowMinBox = 0;
  int m_bShowMaxBox = 0;
  int m_bShowCloseBox = 0;
  int m_bResizable = 0;
  int m_bMovable = 0;
  int m_nBorder = 3;
  int m_nCaptionHeight = 35;

  enum Edge { kLeft, kTop, kBottom, kRight, kTopLeft, kBottomLeft, kTopRight, kBottomRight, kEdgeCount };
  enum ButtonState { kNormal = 0, kPressed = 1, kHover = 2 };

  // Layout, in client coordinates.
  QRect m_rcInner;
  QRect m_rcCaptionDrag;
  QRect m_rcIcon;
  QRect m_rcTitle;
  QRect m_rcMinBox;
  QRect m_rcMaxBox;
  QRect m_rcCloseBox;
  QRect m_rcEdge[kEdgeCount];

  // Interaction state.
  int m_nMinBoxState = kNormal;
  int m_nMaxBoxState = kNormal;
  int m_nCloseBoxState = kNormal;
  int m_bMoving = 0;
  int m_bEdgeMark[kEdgeCount] = {};

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  enum Picture {
    kBackground, kIcon,
    kMinNormal, kMinHover, kMinClick,
    kMaxNormal, kMaxHover, kMaxClick,
    kRestoreNormal, kRestoreHover, kRestoreClick,
    kCloseNormal, kCloseHover, kCloseClick,
    kPictureCount
  };

  void PaintFrame(QPainter& painter);
  void PaintButton(QPainter& painter, const QRect& rc, int state, Picture normal);
  void UpdateCursor(const QPoint& p, bool pressing);
  void FollowPointer(const QPointF& global);
  bool AnyEdgeMark() const;

  QImage m_pictures[kPictureCount];
  bool m_bLoaded = false;
  QPointF m_ptLast;           // pointer at the previous step of a move or resize, screen coordinates
  bool m_bFollowing = false;  // the window system declined this drag: the frame follows the pointer itself
};

}  // namespace skin
