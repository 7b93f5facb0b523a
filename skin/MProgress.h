#pragma once
// The player's horizontal slider: a track with end caps, a filled part up to
// the position and, while the pointer is over it, a thumb. A click or drag
// sets the position, a tooltip shows the value being chosen, and the release
// posts the command to the parent.
//
// Range and position are set by background threads while the user may be
// dragging, so both are guarded by m_lock, a re-entrant lock of the control.
// Owners hold it for every access to m_nRange and m_nPos (or use the accessors
// below, which take it).
#include <QImage>
#include <QString>

#include "platform/Lock.h"
#include "skin/SkinWidget.h"
#include "skin/ToolTip.h"

namespace skin {

class CMProgress : public CSkinWidget {
  Q_OBJECT

 public:
  enum TipKind { kNumber = 0, kTime = 1, kPercent = 2 };

  explicit CMProgress(QWidget* parent = nullptr);

  // Thread-safe: each takes m_lock.
  int GetRange();
  int GetPos();
  void SetRange(int range);
  void SetPos(int pos);
  // The position the last release chose, for the owner's command. Until it is
  // taken, m_bChosen tells background threads not to move the position: a
  // report queued before the click must not replace where the user clicked.
  int TakeChosenPos();
  // Asks for a repaint from any thread.
  void Invalidate();
  // The start and end marks of a span drawn on the track (a clip to export),
  // in the range's units; -1 for a mark not set.
  void SetMarks(int in, int out);

  // The position for a pointer at client x.
  int PosFromPointer(int x);
  // The tooltip text for the current position, built under m_lock.
  QString TipText();

  QImage m_pTrack;  // images/strip1.png
  QImage m_pFill;   // images/strip2.png
  QImage m_pThumb;  // images/slider.png
  int m_nRange = 0;
  int m_nPos = 0;
  int m_nMargin = 6;
  int m_nCmdId = 0;
  int m_bTracking = 0;
  int m_nState = 0;  // 0 normal, 1 hover
  int m_nTipKind = kNumber;
  CToolTip m_tip;
  int m_bDragging = 0;
  int m_bChanged = 0;
  int m_bChosen = 0;
  int m_nMarkIn = -1;   // under m_lock
  int m_nMarkOut = -1;  // under m_lock
  platform::CriticalSection m_lock;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void OnMouseHover() override;
  void OnMouseLeave() override;

 private:
  void UpdateTip();
};

}  // namespace skin
