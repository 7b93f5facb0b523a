/*
 * Checks CMListView, a list of 35-pixel rows with its own scroll bar, through rendered pixels and
 * its public state. The fixture supplies coloured scroll bar pictures and a parent that records
 * commands; Fill adds numbered rows. Row count decides the thumb length, the thumb position
 * decides which rows show, and tests follow that chain by mouse, by wheel or by setting the
 * position directly. Tests that depend on the thumb length render after filling, so that
 * m_nThumbLen belongs to the current rows.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "SkinTestSupport.h"
#include "skin/MListView.h"

namespace {

using namespace skintest;
using skin::CMListView;

const QColor kThumb(0x30, 0xA0, 0xF0);
// This red marks the part of the thumb picture that must not reach the screen. Its red value of
// 0xFF is far above the 0x30 of kThumb, so the two are easy to tell apart.
const QColor kUnusedThumbRows(0xFF, 0x00, 0x00);
const QColor kArrow(0xE0, 0xE0, 0xE0);
const QColor kListBackground = QColor::fromRgba(0xFF263035);
const QColor kSelected = QColor::fromRgba(0xFF668B8B);
const QColor kUnderPointer = QColor::fromRgba(0xFF68838B);

class MListViewTest : public ::testing::Test {
 protected:
  // The literal 272 in the tests, and the thumb lengths and positions that follow from it, hold
  // for this height and have to change with it.
  static constexpr int kW = 200, kH = 300;  // track length 272
  static constexpr int kThumbX = kW - 8;    // a column inside the drawn thumb

  void SetUp() override {
    QImage thumb = Solid(14, 40, kThumb);
    // The temporary painter is destroyed at the end of this statement, which ends painting before
    // the image is stored.
    QPainter(&thumb).fillRect(0, 30, 14, 10, kUnusedThumbRows);
    pictures.Put("images/SliderList.png", thumb);
    pictures.Put("images/up.png", Solid(14, 12, kArrow));
    pictures.Put("images/down.png", Solid(14, 12, kArrow));
    list = new CMListView(&parent);
    list->m_nCmdId = 19;
    list->setGeometry(0, 0, kW, kH);
    parent.resize(kW + 50, kH);
    ShowExposed(parent);
  }

  void Fill(int rows) {
    // A failed ASSERT leaves Fill but not the test that called it, so the test would go on with
    // fewer rows.
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(list->AddItem(QString("row %1").arg(i)));
  }

  // The client y of the middle of row k while the list is not scrolled.
  static int RowY(int k) { return 35 * k + 20; }

  PictureFolder pictures;
  CommandSink parent;
  CMListView* list = nullptr;
};

TEST_F(MListViewTest, ThumbLengthFollowsTheRowCount) {
  // Seven rows need 7 * 35 = 245 pixels and fit, so the thumb fills the track just as it does for
  // an empty list. Ten rows need 350 and shorten it.
  struct Case {
    int rows;
    int thumb;
  } cases[] = {{0, 272}, {7, 272}, {10, 263}, {1000, 20}};
  for (const Case& c : cases) {
    list->RemoveAllItems();
    Fill(c.rows);
    EXPECT_EQ(list->CalcScroll(272).thumbLen, c.thumb) << c.rows << " rows";
    const QImage img = Render(*list);
    EXPECT_EQ(list->m_nThumbLen, c.thumb);
    // Drawn one pixel in from the client edge, from y 16 down.
    EXPECT_EQ(Hex(PixelAt(img, kThumbX, 16)), Hex(kThumb)) << c.rows;
    EXPECT_EQ(Hex(PixelAt(img, kThumbX, 16 + c.thumb - 2)), Hex(kThumb)) << c.rows;
    // A thumb of 272 fills the track and leaves no background below it to probe.
    if (c.thumb < 272) {
      EXPECT_EQ(Hex(PixelAt(img, kThumbX, 16 + c.thumb + 1)), Hex(kListBackground)) << c.rows;
    }
    for (int y = 16; y < 16 + c.thumb; ++y)
      ASSERT_LT(PixelAt(img, kThumbX, y).red(), 0x80) << "the thumb picture's bottom rows are not drawn, y " << y;
  }
}

TEST_F(MListViewTest, ItemLimits) {
  // The longest accepted text has 199 characters, and the row limit is 1000.
  EXPECT_TRUE(list->AddItem(QString(199, 'a')));
  EXPECT_FALSE(list->AddItem(QString(200, 'a')));
  list->RemoveAllItems();
  Fill(1000);
  EXPECT_FALSE(list->AddItem("one too many"));
  EXPECT_EQ(list->GetItemCount(), 1000);
}

TEST_F(MListViewTest, SelectedTextBeforeAndAfterClearing) {
  QString text;
  EXPECT_FALSE(list->GetSelectedText(text));
  EXPECT_TRUE(text.isEmpty());
  Fill(3);
  EXPECT_TRUE(list->GetSelectedText(text));
  EXPECT_EQ(text, "row 0") << "before any click the first row answers";
  // With three rows the valid indexes are 0 to 2, so 3 and -1 test both sides just outside.
  EXPECT_FALSE(list->GetItemText(3, text));
  EXPECT_FALSE(list->GetItemText(-1, text));
}

TEST_F(MListViewTest, ClickSelectsOnlyAfterHover) {
  Fill(10);
  // A press with no Enter and Move before it must leave the selection unset. The same click is
  // repeated below after hovering and then counts.
  Press(*list, QPoint(50, RowY(2)));
  Release(*list, QPoint(50, RowY(2)));
  EXPECT_EQ(list->m_bSelValid, 0) << "no hover notification yet";

  Enter(*list, QPoint(50, RowY(2)));
  Move(*list, QPoint(50, RowY(2)));
  EXPECT_EQ(Hex(PixelAt(Render(*list), 150, RowY(2))), Hex(kUnderPointer));
  Press(*list, QPoint(50, RowY(2)));
  Release(*list, QPoint(50, RowY(2)));
  EXPECT_EQ(list->m_bSelValid, 1);
  EXPECT_EQ(list->m_nSel, 2);
  Move(*list, QPoint(50, RowY(5)));
  const QImage img = Render(*list);
  EXPECT_EQ(Hex(PixelAt(img, 150, RowY(2))), Hex(kSelected));
  EXPECT_EQ(Hex(PixelAt(img, 150, RowY(5))), Hex(kUnderPointer));
  EXPECT_EQ(Hex(PixelAt(img, 150, RowY(3))), Hex(kListBackground));
  QString text;
  EXPECT_TRUE(list->GetSelectedText(text));
  EXPECT_EQ(text, "row 2");
  Leave(*list);
  EXPECT_EQ(Hex(PixelAt(Render(*list), 150, RowY(5))), Hex(kListBackground)) << "no highlight without the pointer";

  list->RemoveAllItems();
  EXPECT_EQ(list->m_nSel, 2) << "clearing keeps the selection";
  // The index 2 survives the clearing but no longer names a row, so asking for its text has to
  // fail.
  EXPECT_FALSE(list->GetSelectedText(text));
}

TEST_F(MListViewTest, DoubleClickSelectsAndPostsTheCommand) {
  Fill(10);
  Enter(*list, QPoint(50, RowY(3)));
  Move(*list, QPoint(50, RowY(3)));
  DoubleClick(*list, QPoint(50, RowY(3)));
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{19});
  EXPECT_EQ(list->m_nSel, 3);
  // The list of commands still has one entry after this, since a double-click outside the rows
  // posts nothing.
  DoubleClick(*list, QPoint(kW - 8, 150));  // on the scroll bar: not a row
  Pump();
  EXPECT_EQ(parent.delivered, std::vector<int>{19});
}

TEST_F(MListViewTest, WheelMovesTheThumbOnePixelPerNotchWithinTheTrack) {
  Fill(10);  // thumb 263: 9 pixels of travel
  Render(*list);
  Wheel(*list, QPoint(50, 50), -120);
  EXPECT_EQ(list->m_nThumbPos, 1);
  // The travel is 272 - 263 = 9, so twenty more notches stop at 9 instead of reaching 21.
  for (int i = 0; i < 20; ++i) Wheel(*list, QPoint(50, 50), -120);
  EXPECT_EQ(list->m_nThumbPos, 9);
  Wheel(*list, QPoint(50, 50), 120);
  EXPECT_EQ(list->m_nThumbPos, 8);
  for (int i = 0; i < 20; ++i) Wheel(*list, QPoint(50, 50), 120);
  EXPECT_EQ(list->m_nThumbPos, 0);
  // Four steps of -30 add up to -120, one full notch, so partial steps have to be accumulated
  // rather than dropped.
  for (int i = 0; i < 4; ++i) Wheel(*list, QPoint(50, 50), -30);  // a touchpad's small steps
  EXPECT_EQ(list->m_nThumbPos, 1);
}

TEST_F(MListViewTest, ThumbDragAndTrackClick) {
  Fill(1000);
  Render(*list);
  Enter(*list, QPoint(kThumbX, 20));
  Press(*list, QPoint(kThumbX, 20));  // on the thumb
  EXPECT_EQ(list->m_bThumbDrag, 1);
  // The pointer moves from y 20 to 70, so the thumb moves by the same 50. The next move would give
  // 270, but the travel is 272 - 20 = 252.
  Move(*list, QPoint(kThumbX, 70), Qt::LeftButton);
  EXPECT_EQ(list->m_nThumbPos, 50);
  Move(*list, QPoint(kThumbX, 290), Qt::LeftButton);
  EXPECT_EQ(list->m_nThumbPos, 252) << "kept on the track";
  Release(*list, QPoint(kThumbX, 290));
  // The thumb now lies at the bottom of the track, so this press misses it: the position jumps to
  // 100 and no drag begins.
  Press(*list, QPoint(kThumbX, 115));  // on the track above the thumb
  EXPECT_EQ(list->m_nThumbPos, 100);
  EXPECT_EQ(list->m_bThumbDrag, 0);
}

TEST_F(MListViewTest, ScrollingIsSmoothAndReachesTheLastRow) {
  Fill(1000);
  Render(*list);
  const int travel = 272 - list->m_nThumbLen;
  int previous = -1;
  CMListView::View view;
  for (int pos = 0; pos <= travel; ++pos) {
    list->m_nThumbPos = pos;
    view = list->CalcView();
    // The height of the first visible row tells how much of it is scrolled away. With first 2 and
    // topHeight 10, the top is 70 + 25 = 95 pixels into the list.
    const int top = view.first * 35 + (35 - view.topHeight);  // first pixel of the rows shown
    ASSERT_GE(top, previous) << "the rows jumped back at thumb position " << pos;
    // About 34700 pixels of scrolling over 252 thumb steps make some 138 pixels a step, just under
    // the limit of 141.
    ASSERT_LE(top - previous, 35 * 4 + 1) << pos;
    previous = top;
  }
}

// Pixel rows of column x, top to bottom, painted in colour.
std::vector<int> RowsIn(const QImage& img, int x, QColor colour) {
  // Rows are collected downwards, so front is the topmost match and back the lowest.
  std::vector<int> ys;
  for (int y = 0; y < img.height(); ++y)
    if (PixelAt(img, x, y) == colour) ys.push_back(y);
  return ys;
}

TEST_F(MListViewTest, ThumbAtTheEndShowsTheWholeLastRow) {
  for (const int rows : {10, 1000}) {
    list->RemoveAllItems();
    Fill(rows);
    Render(*list);
    list->m_nThumbPos = 272 - list->m_nThumbLen;
    // Selecting the last row paints it in a colour of its own, so its height and position can be
    // measured in the image.
    list->m_bSelValid = 1;
    list->m_nSel = rows - 1;
    const std::vector<int> last = RowsIn(Render(*list), 150, kSelected);
    ASSERT_FALSE(last.empty()) << rows << " rows: the last row is not drawn";
    EXPECT_EQ(last.size(), 35u) << rows << " rows: the last row is cut";
    EXPECT_LE(last.back(), kH - 2) << rows;
    list->m_nSel = rows - 2;
    // The row before the last must end directly above it, with no gap or overlap.
    EXPECT_EQ(RowsIn(Render(*list), 150, kSelected).back(), last.front() - 1) << rows << ": the row before it";
    list->m_nThumbPos = 0;
    list->m_nSel = 0;
    EXPECT_EQ(RowsIn(Render(*list), 150, kSelected).front(), 3) << rows << ": the top shows the first row";
  }
}

TEST_F(MListViewTest, ShorterListBringsALowThumbBackOntoTheTrack) {
  Fill(1000);
  Render(*list);
  list->RemoveAllItems();
  Fill(10);
  list->m_nThumbPos = 252;  // where the longer list left it
  const QImage img = Render(*list);
  // Rendering corrects the stale position: ten rows allow 9 pixels of travel, so 252 becomes 9.
  // The thumb's first pixel is then at y 16 + 9 = 25.
  EXPECT_EQ(list->m_nThumbPos, 9);
  EXPECT_EQ(Hex(PixelAt(img, kThumbX, 16 + 9)), Hex(kThumb));
  EXPECT_EQ(Hex(PixelAt(img, 150, RowY(0) - 9)), Hex(kListBackground));
}

}  // namespace
