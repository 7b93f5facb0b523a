#pragma once
// Base of the owner-drawn child controls: hover and leave notifications as the
// controls got them from the Windows window manager.
//
// Qt keeps sending the mouse to the widget a button went down on, even outside
// it, and reports the leave only after the release. These controls were made
// for a window system without that grab: a control stopped getting the pointer
// when it crossed its edge, was told it had been left, and never saw a release
// made over another window. This base reproduces that, so a drag that leaves a
// slider ends there and its release elsewhere does nothing.
#include <QWidget>

namespace skin {

class CSkinWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CSkinWidget(QWidget* parent = nullptr);

 protected:
  // The pointer is over the control (hover) / has left it (leave).
  virtual void OnMouseHover() {}
  virtual void OnMouseLeave() {}

  bool event(QEvent* event) override;
  // The second press of a double-click is not another press: Qt's default
  // would run mousePressEvent again, and a button would send its command twice
  // (play/pause toggling back), a slider seek twice. Controls that act on a
  // double-click override this.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool m_bInside = false;
};

}  // namespace skin
