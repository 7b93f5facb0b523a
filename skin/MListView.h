#pragma once
// The player's owner-drawn list of text rows (the playlist): 35-pixel rows on
// the dark background, the row under the pointer highlighted, a selected row,
// and a slim scroll bar whose thumb is dragged or moved by the wheel. A
// double-click selects the row under the pointer and posts m_nCmdId to the parent.
//
// The rows are the list's own copies, guarded by m_itemLock; the scroll
// computations hold m_scrollLock and take m_itemLock inside it, never the
// other way round.
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "platform/Lock.h"
#include "skin/SkinWidget.h"

namespace skin {

class CMListView : public CSkinWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 35;
  static constexpr int kMaxItems = 1000;
  static constexpr int kMaxTextLength = 200;  // a text must be shorter

  enum class ScrollMode { AllVisible, FixedThumb, ShrinkingThumb };
  struct Scroll {
    int thumbLen;
    ScrollMode mode;
  };
  struct View {
    int visible = 0;    // rows drawn besides the one extra
    int first = 0;      // index of the first row drawn
    int topHeight = kRowHeight;  // how much of the first row shows
  };

  explicit CMListView(QWidget* parent = nullptr);

  // False for a text of 200 characters or more, or when m_nMaxItems rows are held.
  // Does not redraw: the caller redraws once it has added its rows.
  bool AddItem(const QString& text);
  // Empties the list and redraws at once; the selection stays as it was.
  int RemoveAllItems();
  int GetItemCount();
  bool GetItemText(int index, QString& text);
  // The text of row m_nSel (row 0 before any click); false when there is no such row.
  bool GetSelectedText(QString& text);

  // The scroll model for a track of length a.
  Scroll CalcScroll(int a);
  // The rows to draw for the current thumb position; also stores m_nThumbLen.
  View CalcView();

  QImage m_pUp;
  QImage m_pDown;
  QImage m_pScrollThumb;
  int m_nSel = 0;
  // Rows the list takes: kMaxItems unless its owner wants every row it has.
  int m_nMaxItems = kMaxItems;
  int m_nThumbLen = 0;
  int m_nHoverY = 0;
  QRect m_rcUp, m_rcDown, m_rcTrack, m_rcList;
  QStringList m_items;
  platform::CriticalSection m_itemLock;
  platform::CriticalSection m_scrollLock;
  int m_nCmdId = 0;
  int m_nTrackLen = 0;
  int m_bTracking = 0;
  int m_bHover = 0;
  int m_bClick = 0;
  int m_bSelValid = 0;
  int m_nLastX = 0, m_nLastY = 0;
  int m_nThumbPos = 0;
  int m_bThumbDrag = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void OnMouseHover() override;
  void OnMouseLeave() override;

 private:
  // Height of the band the rows are drawn in: client y 3 to the last row the
  // off-screen picture covers.
  int RowBandHeight() const { return std::max(0, height() - 4); }
  int MaxThumbPos() const { return std::max(0, m_nTrackLen - m_nThumbLen); }
  // Takes the thumb length of a scroll computation and keeps the thumb on the
  // track: a thumb left low by a longer list must not hang past its end.
  void FitThumb(const Scroll& s);

  int m_nWheelRest = 0;  // wheel turn below one step, kept for the next event
};

}  // namespace skin
