#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QWindow>

#include <vector>

#include "SkinTestSupport.h"
#include "skin/BlackWindow.h"

namespace {

using namespace skintest;
using skin::CBlackWindow;

const QColor kCaption(0x20, 0x30, 0x40);
const QColor kBody(0x50, 0x60, 0x70);
const QColor kMargin(0xFF, 0x00, 0xFF);
const QColor kSeparator(0xFF, 0x00, 0x00);
const QColor kInner(0x00, 0xC0, 0x00);
const QColor kIcon(0x11, 0x99, 0xEE);

// Caption button pictures: one colour per button, look and maximised state.
struct ButtonColours {
  const char* name;
  QColor normal, hover, click;
};
const ButtonColours kButtons[] = {
    {"min", QColor(1, 10, 100), QColor(2, 20, 100), QColor(3, 30, 100)},
    {"max", QColor(4, 40, 100), QColor(5, 50, 100), QColor(6, 60, 100)},
    {"restore", QColor(7, 70, 100), QColor(8, 80, 100), QColor(9, 90, 100)},
    {"close", QColor(10, 100, 100), QColor(11, 110, 100), QColor(12, 120, 100)},
};

class Frame : public CBlackWindow {
 public:
  void OnSysCommand(unsigned nID, qintptr lParam) override {
    commands.push_back(nID);
    if (passOn) CBlackWindow::OnSysCommand(nID, lParam);
  }
  std::vector<unsigned> commands;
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
      QImage band = Solid(kW + 40, 42, kCaption);
      QPainter p(&bg);
      p.drawImage(0, 0, band);
      p.fillRect(QRect(0, 42, kW + 40, 1), kSeparator);
    }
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
    if (all) {
      f.m_bShowIcon = f.m_bShowTitle = f.m_bShowMinBox = f.m_bShowMaxBox = f.m_bShowCloseBox = 1;
      f.m_bResizable = f.m_bMovable = 1;
    }
    QPalette pal = f.palette();
    pal.setColor(QPalette::Window, kInner);
    f.setPalette(pal);
    f.setAutoFillBackground(true);
    f.setGeometry(100, 100, kW, kH);
    f.show();
  }

  PictureFolder pictures;
};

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
  EXPECT_EQ(Hex(PixelAt(img, kW - 20, 17)), Hex(kButtons[3].normal));
  EXPECT_EQ(Hex(PixelAt(img, kW - 41, 17)), Hex(kCaption));
  EXPECT_EQ(Hex(PixelAt(img, kW - 62, 17)), Hex(kCaption));
  EXPECT_EQ(Hex(PixelAt(img, 10, 10)), Hex(kCaption)) << "no icon";
}

TEST_F(BlackWindowTest, MissingPictureLeavesAGapAndTheRestIsDrawn) {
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
  Move(f, close);
  Leave(f);
  EXPECT_EQ(Hex(PixelAt(Render(f), kW - 20, 17)), Hex(kButtons[3].normal)) << "no hover look once the pointer is gone";
}

TEST_F(BlackWindowTest, PressAndReleaseOnAButtonSendsItsCommand) {
  struct Case {
    int x;
    unsigned command;
  } cases[] = {{kW - 20, skin::SC_CLOSE}, {kW - 41, skin::SC_MAXIMIZE}, {kW - 62, skin::SC_MINIMIZE}};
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
  f.passOn = true;
  Show(f);
  Press(f, QPoint(kW - 41, 17));
  Release(f, QPoint(kW - 41, 17));
  ASSERT_EQ(f.commands, std::vector<unsigned>{skin::SC_MAXIMIZE});
  ASSERT_TRUE(f.isMaximized());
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
    f.m_bResizable = c.resizable;
    DoubleClick(f, QPoint(100, 17));
    EXPECT_EQ(f.commands, std::vector<unsigned>{c.command}) << "resizable " << c.resizable;
  }
}

TEST_F(BlackWindowTest, DraggingTheCaptionMovesOnlyAMovableWindow) {
  for (int movable : {1, 0}) {
    Frame f;
    Show(f);
    f.m_bMovable = movable;
    const QPoint start = f.pos();
    Press(f, QPoint(100, 17));
    Move(f, QPoint(130, 37), Qt::LeftButton);
    Release(f, QPoint(130, 37));
    // Off-screen there is no window system to hand the move to, so the frame follows the pointer itself.
    EXPECT_EQ(f.pos(), movable ? start + QPoint(30, 20) : start) << "movable " << movable;
    EXPECT_EQ(f.m_bMoving, 0);
  }
}

TEST_F(BlackWindowTest, EdgesResizeOnlyAResizableWindow) {
  for (int resizable : {1, 0}) {
    Frame f;
    Show(f);
    f.m_bResizable = resizable;
    const QRect start = f.geometry();
    QWidget panel(&f);
    panel.setGeometry(f.m_rcInner);
    panel.show();
    Press(f, QPoint(kW - 1, kH - 1));  // bottom-right corner
    EXPECT_EQ(f.windowHandle()->cursor().shape(), Qt::SizeFDiagCursor) << "the cursor shows at the press either way";
    EXPECT_EQ(panel.cursor().shape(), Qt::ArrowCursor) << "the content does not inherit the resize cursor";
    Move(f, QPoint(kW + 19, kH + 9), Qt::LeftButton);
    Release(f, QPoint(kW + 19, kH + 9));
    EXPECT_EQ(f.geometry(), resizable ? start.adjusted(0, 0, 20, 10) : start) << "resizable " << resizable;
    EXPECT_EQ(f.m_rcInner.width(), f.width() - 6);
  }
}

TEST_F(BlackWindowTest, LeftEdgeResizeKeepsTheRightEdge) {
  Frame f;
  Show(f);
  const QRect start = f.geometry();
  Press(f, QPoint(1, 150));
  Move(f, QPoint(-9, 150), Qt::LeftButton);
  Release(f, QPoint(-9, 150));
  EXPECT_EQ(f.geometry(), start.adjusted(-10, 0, 0, 0));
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
  for (int y = 0; y < 35; ++y)
    for (int x = 7; x < kW - 113; ++x)
      if (PixelAt(after, x, y).lightness() > 200) ++whiteInTitle;
  EXPECT_GT(whiteInTitle, 10);
  EXPECT_EQ(before.copy(0, 35, kW, kH - 35), after.copy(0, 35, kW, kH - 35));
}

}  // namespace
