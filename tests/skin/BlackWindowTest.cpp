/*
 * Drives a CBlackWindow with pointer presses, moves, releases and double clicks, and checks the
 * rectangles it lays out, the pixels it paints and the commands it sends. The fixture first writes
 * flat-coloured pictures, so one probed pixel tells which part was drawn there. The layout tests
 * only resize a Frame and call the calculation; the others show it at 400 by 300 and read back its
 * state or a rendering. Frame records system commands and acts on them only when told to. The
 * pixel and pointer tests use coordinates inside or just beside the rectangles that the layout
 * test fixes, so a changed layout has to be followed through all of them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QWindow>

#include <ostream>
#include <vector>

#include "SkinTestSupport.h"
#include "skin/BlackWindow.h"

// Readable rectangles in failure messages.
void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}

namespace {

using namespace skintest;
using skin::CBlackWindow;

// Each painted part has a colour of its own. No test expects kMargin or kSeparator at any pixel,
// so either one turning up at a probe means the background was cut or placed wrongly.
const QColor kCaption(0x20, 0x30, 0x40);
const QColor kBody(0x50, 0x60, 0x70);
const QColor kMargin(0xFF, 0x00, 0xFF);
const QColor kSeparator(0xFF, 0x00, 0x00);
const QColor kInner(0x00, 0xC0, 0x00);
const QColor kIcon(0x11, 0x99, 0xEE);

// Caption button pictures: one colour per button, look and maximised state.
struct ButtonColours {
  // First part of the picture's file name: "close" with the normal look becomes
  // pictures/closenormal.png.
  const char* name;
  QColor normal, hover, click;
};
// The tests pick entries by index (0 min, 1 max, 2 restore, 3 close), so the order matters and a
// new entry belongs at the end.
const ButtonColours kButtons[] = {
    {"min", QColor(1, 10, 100), QColor(2, 20, 100), QColor(3, 30, 100)},
    {"max", QColor(4, 40, 100), QColor(5, 50, 100), QColor(6, 60, 100)},
    {"restore", QColor(7, 70, 100), QColor(8, 80, 100), QColor(9, 90, 100)},
    {"close", QColor(10, 100, 100), QColor(11, 110, 100), QColor(12, 120, 100)},
};

// Stands in for a real window by overriding the one call through which caption clicks become
// commands. The ID is stored before the base class runs, so it is on record whatever the command
// then does to the window.
class Frame : public CBlackWindow {
 public:
  void OnSysCommand(unsigned nID, qintptr lParam) override {
    commands.push_back(nID);
    if (passOn) CBlackWindow::OnSysCommand(nID, lParam);
  }
  std::vector<unsigned> commands;
  // While false, a command is recorded and goes no further: a click on close leaves the window
  // open, and one on maximise leaves its size alone. Tests that need the real effect set it to
  // true.
  bool passOn = false;
};

class BlackWindowTest : public ::testing::Test {
 protected:
  static constexpr int kW = 400, kH = 300;

  void SetUp() override {
    // The background is as wide as the window plus its two hidden margins, so
    // the band is drawn at its own width and no margin colour can blend in.
    QImage bg = Solid(kW + 40, 100, kBody);
    {
      // The inner block ends the painter before the image is changed by FillColumns and handed to
      // Put.
      QImage band = Solid(kW + 40, 42, kCaption);
      QPainter p(&bg);
      p.drawImage(0, 0, band);
      p.fillRect(QRect(0, 42, kW + 40, 1), kSeparator);
    }
    // Painted after the band, so the margin colour covers the caption rows too. The image is 440
    // wide, with 20 columns at each end that must stay hidden, which leaves exactly the window's
    // 400.
    FillColumns(bg, 0, 20, kMargin);
    FillColumns(bg, kW + 20, kW + 40, kMargin);
    pictures.Put("pictures/background.png", bg);
    pictures.Put("pictures/QuonPlayer.ico", Solid(24, 24, kIcon));
    for (const ButtonColours& b : kButtons) {
      pictures.Put(QString("pictures/%1normal.png").arg(b.name), Solid(20, 20, b.normal));
      pictures.Put(QString("pictures/%1hover.png").arg(b.name), Solid(20, 20, b.hover));
      pictures.Put(QString("pictures/%1click.png").arg(b.name), Solid(20, 20, b.click));
    }
  }

  // A frame with every part shown, like the player's main window.
  void Show(Frame& f, bool all = true) {
    // With all set to false, the flags the test has already set stay as they are. With true they
    // are overwritten, so a test that wants a different value must set it after this call.
    if (all) {
      f.m_bShowIcon = f.m_bShowTitle = f.m_bShowMinBox = f.m_bShowMaxBox = f.m_bShowCloseBox = 1;
      f.m_bResizable = f.m_bMovable = 1;
    }
    // Qt fills the widget with the palette's window colour, so kInner shows wherever the frame
    // itself paints nothing.
    QPalette pal = f.palette();
    pal.setColor(QPalette::Window, kInner);
    f.setPalette(pal);
    f.setAutoFillBackground(true);
    f.setGeometry(100, 100, kW, kH);
    f.show();
  }

  // SetUp writes the full set again before each test, so a test may delete a picture without
  // affecting the next one.
  PictureFolder pictures;
};

// The three button rectangles are checked although the test asks for none of the buttons: the
// layout places them regardless of the show flags. They sit 21 apart, 20 for the picture and 1 for
// the gap, so at width 400 they start at 370, 349 and 328.
TEST_F(BlackWindowTest, LayoutTableForTheDefaultCaption) {
  Frame f;
  f.m_bShowIcon = 1;
  f.resize(kW, kH);
  ASSERT_EQ(f.CalcFrameLayout(), 1);
  EXPECT_EQ(f.m_rcInner, QRect(3, 35, kW - 6, kH - 38));
  EXPECT_EQ(f.m_rcCloseBox, QRect(kW - 30, 7, 20, 20));
  EXPECT_EQ(f.m_rcMaxBox, QRect(kW - 51, 7, 20, 20));
  EXPECT_EQ(f.m_rcMinBox, QRect(kW - 72, 7, 20, 20));
  EXPECT_EQ(f.m_rcIcon, QRect(7, 5, 24, 24));
  // Covers x 10 to 322, ending 5 columns short of the minimise button at 328, and starts below the
  // 4-pixel strip of the top edge.
  EXPECT_EQ(f.m_rcCaptionDrag, QRect(10, 4, kW - 87, 31));
  EXPECT_EQ(f.m_rcTitle, QRect(32, 0, kW - 120, 35));
  EXPECT_EQ(f.m_rcEdge[CBlackWindow::kLeft], QRect(0, 4, 4, kH - 8));
  EXPECT_EQ(f.m_rcEdge[CBlackWindow::kBottom], QRect(4, kH - 4, kW - 8, 4));
  EXPECT_EQ(f.m_rcEdge[CBlackWindow::kBottomRight], QRect(kW - 3, kH - 3, 3, 3));

  f.m_bShowIcon = 0;
  f.CalcFrameLayout();
  EXPECT_EQ(f.m_rcTitle, QRect(7, 0, kW - 120, 35)) << "the title keeps its width without the icon";
}

TEST_F(BlackWindowTest, OversizedClientKeepsThePreviousLayout) {
  Frame f;
  f.resize(kW, kH);
  // Qt holds back the resize event of a widget that is not shown, so the calculation has to be
  // called directly.
  f.CalcFrameLayout();
  const QRect inner = f.m_rcInner;
  f.resize(5001, kH);
  EXPECT_EQ(f.CalcFrameLayout(), 0);
  EXPECT_EQ(f.m_rcInner, inner);
}

TEST_F(BlackWindowTest, FramePixels) {
  Frame f;
  Show(f);
  const QImage img = Render(f);
  // Many probes sit on either side of a boundary, so a shift of one pixel fails. The inner
  // rectangle, for example, starts at x 3 and is 394 wide, so columns 3 and 396 show kInner while
  // column 2 still shows the border.
  struct Probe {
    const char* what;
    int x, y;
    QColor expected;
  } probes[] = {
      {"caption band", 200, 17, kCaption},
      {"caption band, left end (margin hidden)", 0, 2, kCaption},
      {"caption band, right end (margin hidden)", kW - 1, 2, kCaption},
      {"left border", 1, 150, kBody},
      {"right border", kW - 2, 150, kBody},
      {"bottom border", 200, kH - 2, kBody},
      {"inner rectangle top", 200, 35, kInner},
      {"inner rectangle left", 3, 150, kInner},
      {"inner rectangle right", kW - 4, 150, kInner},
      {"inner rectangle bottom", 200, kH - 4, kInner},
      {"border beside inner", 2, 150, kBody},
      {"border below inner", 200, kH - 3, kBody},
      {"icon", 7, 5, kIcon},
      {"icon far corner", 30, 28, kIcon},
      {"left of icon", 6, 17, kCaption},
      {"close button top-left", kW - 30, 7, kButtons[3].normal},
      {"close button bottom-right", kW - 11, 26, kButtons[3].normal},
      {"above close button", kW - 30, 6, kCaption},
      {"below close button", kW - 30, 27, kCaption},
      {"gap between max and close", kW - 31, 17, kCaption},
      {"max button", kW - 51, 7, kButtons[1].normal},
      {"min button", kW - 72, 26, kButtons[0].normal},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(Hex(PixelAt(img, p.x, p.y)), Hex(p.expected)) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(BlackWindowTest, OnlyTheButtonsAskedForAreDrawn) {
  Frame f;
  f.m_bShowCloseBox = 1;
  Show(f, false);
  const QImage img = Render(f);
  // These x values, 380, 359 and 338, are the middles of the close, maximise and minimise
  // rectangles. The pointer tests below reuse them.
  EXPECT_EQ(Hex(PixelAt(img, kW - 20, 17)), Hex(kButtons[3].normal));
  EXPECT_EQ(Hex(PixelAt(img, kW - 41, 17)), Hex(kCaption));
  EXPECT_EQ(Hex(PixelAt(img, kW - 62, 17)), Hex(kCaption));
  EXPECT_EQ(Hex(PixelAt(img, 10, 10)), Hex(kCaption)) << "no icon";
}

TEST_F(BlackWindowTest, MissingPictureLeavesAGapAndTheRestIsDrawn) {
  // Removed before the Frame exists, so the picture is absent whenever the frame comes to load it.
  QFile::remove(pictures.Path() + "/pictures/closenormal.png");
  Frame f;
  Show(f);
  const QImage img = Render(f);
  EXPECT_EQ(Hex(PixelAt(img, kW - 20, 17)), Hex(kCaption));
  EXPECT_EQ(Hex(PixelAt(img, kW - 41, 17)), Hex(kButtons[1].normal));
}

TEST_F(BlackWindowTest, CaptionButtonLooksFollowThePointer) {
  Frame f;
  Show(f);
  const QPoint close(kW - 20, 17);
  Move(f, close);
  EXPECT_EQ(f.m_nCloseBoxState, CBlackWindow::kHover);
  EXPECT_EQ(Hex(PixelAt(Render(f), kW - 20, 17)), Hex(kButtons[3].hover));
  Press(f, close);
  EXPECT_EQ(Hex(PixelAt(Render(f), kW - 20, 17)), Hex(kButtons[3].click));
  Move(f, QPoint(200, 17), Qt::LeftButton);
  EXPECT_EQ(f.m_nCloseBoxState, CBlackWindow::kNormal) << "movement outside the inner rectangle resets the look";
  Release(f, QPoint(200, 17));
  // Brings the hover look back first; otherwise leaving would have nothing to clear.
  Move(f, close);
  Leave(f);
  EXPECT_EQ(Hex(PixelAt(Render(f), kW - 20, 17)), Hex(kButtons[3].normal)) << "no hover look once the pointer is gone";
}

TEST_F(BlackWindowTest, PressAndReleaseOnAButtonSendsItsCommand) {
  struct Case {
    int x;
    unsigned command;
  } cases[] = {{kW - 20, skin::SC_CLOSE}, {kW - 41, skin::SC_MAXIMIZE}, {kW - 62, skin::SC_MINIMIZE}};
  // A fresh Frame for each case, and the whole list is compared, so a command sent twice fails as
  // well as a wrong one.
  for (const Case& c : cases) {
    Frame f;
    Show(f);
    Press(f, QPoint(c.x, 17));
    Release(f, QPoint(c.x, 17));
    EXPECT_EQ(f.commands, std::vector<unsigned>{c.command}) << c.x;
  }
}

TEST_F(BlackWindowTest, MovementOverTheButtonBeforeReleaseCancelsTheCommand) {
  Frame f;
  Show(f);
  Press(f, QPoint(kW - 20, 17));
  // One pixel, from 380 to 381, is still well inside the button's 370 to 389. Even so the press is
  // dropped: the release must follow it with no movement between.
  Move(f, QPoint(kW - 19, 17), Qt::LeftButton);
  Release(f, QPoint(kW - 19, 17));
  EXPECT_TRUE(f.commands.empty());
}

TEST_F(BlackWindowTest, ReleaseElsewhereSendsNothingAndKeepsThePressedLook) {
  Frame f;
  Show(f);
  Press(f, QPoint(kW - 20, 17));
  Release(f, QPoint(kW - 41, 17));
  EXPECT_TRUE(f.commands.empty());
  EXPECT_EQ(f.m_nCloseBoxState, CBlackWindow::kPressed);
  EXPECT_EQ(Hex(PixelAt(Render(f), kW - 20, 17)), Hex(kButtons[3].click));
  // The look is refreshed by movement, not by the release, so the pressed picture stays until this
  // move.
  Move(f, QPoint(200, 17));
  EXPECT_EQ(Hex(PixelAt(Render(f), kW - 20, 17)), Hex(kButtons[3].normal));
}

TEST_F(BlackWindowTest, HiddenButtonsTakeNoClicks) {
  // The converter's frame has a close button only: where the minimise and
  // maximise buttons would be, a click must not minimise or maximise it.
  Frame f;
  f.m_bShowCloseBox = f.m_bMovable = 1;
  Show(f, false);
  for (int x : {kW - 62, kW - 41}) {
    Press(f, QPoint(x, 17));
    Release(f, QPoint(x, 17));
  }
  EXPECT_TRUE(f.commands.empty());
}

TEST_F(BlackWindowTest, MaximisedWindowShowsRestoreAndSendsRestore) {
  Frame f;
  // The base class must really maximise the window here, since both the restore picture and the
  // restore command depend on that state.
  f.passOn = true;
  Show(f);
  Press(f, QPoint(kW - 41, 17));
  Release(f, QPoint(kW - 41, 17));
  ASSERT_EQ(f.commands, std::vector<unsigned>{skin::SC_MAXIMIZE});
  ASSERT_TRUE(f.isMaximized());
  // The buttons keep their distance from the right side, so their positions must now be worked out
  // from the new width instead of kW.
  const int w = f.width();
  Move(f, QPoint(10, 200));  // off the button: normal look
  EXPECT_EQ(Hex(PixelAt(Render(f), w - 41, 17)), Hex(kButtons[2].normal));
  Press(f, QPoint(w - 41, 17));
  Release(f, QPoint(w - 41, 17));
  EXPECT_EQ(f.commands.back(), skin::SC_RESTORE);
  EXPECT_FALSE(f.isMaximized());
}

TEST_F(BlackWindowTest, CaptionDoubleClick) {
  struct Case {
    int resizable;
    unsigned command;
  } cases[] = {{1, skin::SC_MAXIMIZE}, {0, skin::SC_RESTORE}};
  for (const Case& c : cases) {
    Frame f;
    Show(f);
    // Set after Show, which turns the flag on. The window is not maximised in either case, so the
    // command follows from this flag alone.
    f.m_bResizable = c.resizable;
    DoubleClick(f, QPoint(100, 17));
    EXPECT_EQ(f.commands, std::vector<unsigned>{c.command}) << "resizable " << c.resizable;
  }
}

// A press on the caption moves the window, a press on an edge or a corner
// moves that side (or the two sides of the corner) and no other, each only
// when the window allows it. The cursor shows the edge at the press either
// way, the content does not inherit it, and the inside follows the new size.
TEST_F(BlackWindowTest, CaptionAndEdgeDrags) {
  struct Case {
    const char* name;
    QPoint press;
    QPoint by;  // how far the pointer is dragged
    int movable, resizable;
    int dl, dt, dr, db;  // how far the geometry's left, top, right and bottom move
    Qt::CursorShape cursor;
  };
  // An edge ignores movement along itself: the left edge dragged by (-10, 3) moves only the left
  // side. For the top-left corner, (-5, -7) turns 400 by 300 at (100, 100) into 405 by 307 at (95,
  // 93), with right and bottom staying put.
  const Case cases[] = {
      {"caption", {100, 17}, {30, 20}, 1, 1, 30, 20, 30, 20, Qt::ArrowCursor},
      {"caption of a fixed window", {100, 17}, {30, 20}, 0, 1, 0, 0, 0, 0, Qt::ArrowCursor},
      {"left edge", {1, 150}, {-10, 3}, 1, 1, -10, 0, 0, 0, Qt::SizeHorCursor},
      {"right edge", {kW - 2, 150}, {15, 3}, 1, 1, 0, 0, 15, 0, Qt::SizeHorCursor},
      {"right edge inwards", {kW - 2, 150}, {-25, 0}, 1, 1, 0, 0, -25, 0, Qt::SizeHorCursor},
      {"top edge", {200, 1}, {4, -12}, 1, 1, 0, -12, 0, 0, Qt::SizeVerCursor},
      {"bottom edge", {200, kH - 2}, {4, 10}, 1, 1, 0, 0, 0, 10, Qt::SizeVerCursor},
      {"top-left corner", {1, 1}, {-5, -7}, 1, 1, -5, -7, 0, 0, Qt::SizeFDiagCursor},
      {"top-right corner", {kW - 2, 1}, {6, -8}, 1, 1, 0, -8, 6, 0, Qt::SizeBDiagCursor},
      {"bottom-left corner", {1, kH - 2}, {-4, 9}, 1, 1, -4, 0, 0, 9, Qt::SizeBDiagCursor},
      {"bottom-right corner", {kW - 1, kH - 1}, {20, 10}, 1, 1, 0, 0, 20, 10, Qt::SizeFDiagCursor},
      {"bottom-right corner of a fixed-size window", {kW - 1, kH - 1}, {20, 10}, 1, 0, 0, 0, 0, 0, Qt::SizeFDiagCursor},
      {"top edge of a fixed-size window", {200, 1}, {0, -12}, 1, 0, 0, 0, 0, 0, Qt::SizeVerCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    Show(f);
    f.m_bMovable = c.movable;
    f.m_bResizable = c.resizable;
    const QRect start = f.geometry();
    // Plays the window's content. Declared after the frame, it is destroyed first and so leaves
    // its parent's child list before the frame would delete it.
    QWidget panel(&f);
    panel.setGeometry(f.m_rcInner);
    panel.show();
    Press(f, c.press);
    if (c.cursor != Qt::ArrowCursor) {
      // Read from the native window, not the widget: a child without a cursor of its own takes its
      // parent widget's, so a resize cursor set on the frame widget would show up in the panel
      // check below.
      EXPECT_EQ(f.windowHandle()->cursor().shape(), c.cursor);
      EXPECT_EQ(panel.cursor().shape(), Qt::ArrowCursor) << "the content does not inherit the resize cursor";
    }
    Move(f, c.press + c.by, Qt::LeftButton);
    Release(f, c.press + c.by);
    // Off-screen there is no window system to hand the drag to, so the frame follows the pointer itself.
    EXPECT_EQ(f.geometry(), start.adjusted(c.dl, c.dt, c.dr, c.db));
    // The test does not call CalcFrameLayout here, so the resize itself must have refreshed the
    // rectangle.
    EXPECT_EQ(f.m_rcInner, QRect(3, 35, f.width() - 6, f.height() - 38)) << "the inside follows the size";
    EXPECT_EQ(f.m_bMoving, 0);
  }
}

TEST_F(BlackWindowTest, TitleIsTheWindowTitle) {
  Frame f;
  f.m_bShowTitle = 1;
  Show(f, false);
  const QImage before = Render(f);
  f.setWindowTitle(QStringLiteral("Convert"));
  const QImage after = Render(f);
  // White text appears in the title rectangle and nowhere else.
  int whiteInTitle = 0;
  // The range is the title rectangle without an icon, x 7 to 286 and y 0 to 34. None of the
  // fixture's colours has a lightness above 127, so pixels over 200 come from the text. The count
  // is a loose lower bound because glyph shapes vary with the font.
  for (int y = 0; y < 35; ++y)
    for (int x = 7; x < kW - 113; ++x)
      if (PixelAt(after, x, y).lightness() > 200) ++whiteInTitle;
  EXPECT_GT(whiteInTitle, 10);
  EXPECT_EQ(before.copy(0, 35, kW, kH - 35), after.copy(0, 35, kW, kH - 35));
}

}  // namespace
