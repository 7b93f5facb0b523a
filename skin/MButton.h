#pragma once
// A picture button of the player's dark skin, drawn from a strip of four
// square frames (normal, pressed, hover, disabled). It can hold a second strip
// for buttons that flip between two meanings (play/pause, sound on/off), shows
// a tooltip, and posts its command to its parent as soon as it is pressed.
#include <QImage>
#include <QString>

#include "skin/SkinWidget.h"
#include "skin/ToolTip.h"

namespace skin {

class CMButton : public CSkinWidget {
  Q_OBJECT

 public:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  explicit CMButton(QWidget* parent = nullptr);

  // The first call gives the first strip; with m_bTwoImages set the second call
  // gives the second strip and later calls change nothing, also when an
  // earlier picture could not be read (each call keeps its place). Without
  // m_bTwoImages every call replaces the first strip. 0 for a null path.
  int SetButtonImage(const QString& path);
  // First text, then (only with m_bTwoImages) second text; later texts are dropped.
  void SetTipText(const QString& text);

  // Shows strip 0 or 1 with its tooltip text and redraws at once: what the
  // owner does when a two-strip button flips.
  void SetCurImage(int n);
  // Sets the state (3 disables the button until the owner sets another) and redraws.
  void SetState(int state);

  QImage m_pImage1;
  QImage m_pImage2;
  int m_bTwoImages = 0;
  int m_nCurImage = 0;
  int m_nState = kNormal;
  int m_bTracking = 0;
  int m_nCmdId = 0;
  CToolTip m_tip;
  QString m_strTip1;
  QString m_strTip2;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void OnMouseHover() override;
  void OnMouseLeave() override;

 private:
  int m_nImagesGiven = 0;
};

}  // namespace skin
