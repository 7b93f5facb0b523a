/*
 * Checks the player's status bar: the line with speed and file name, passing messages, the time
 * field, the layout and the two buttons. The fixture puts an 800 x 54 bar into a recording panel
 * with the shipped pictures and English texts. Tests set a file, speed, message or time, then read
 * the label back or render the bar and look at its pixels. The label must also survive a new
 * layout, which rebuilds it from what the bar has kept.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QThread>

#include <functional>

#include "WindowsTestSupport.h"
#include "player/app/windows/MStatusBar.h"
#include "skin/PathText.h"

namespace {

using namespace skintest;
using namespace wintest;

const QColor kBar(0, 22, 30);

// Polls until done holds or about ms milliseconds have passed. The condition is tested before the
// clock, so one that already holds succeeds without any wait.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    // Qt timers of this thread fire while its events are processed; sleeping alone would never let
    // a message run out.
    Pump();
    QThread::msleep(10);
  }
  return true;
}

// Pixels of area that are not colour.
int DiffersFrom(const QImage& image, const QRect& area, QColor colour) {
  int n = 0;
  // QRect's bottom and right are the last pixels inside, hence <=: an area from x 500 with width
  // 190 runs to 689.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) != colour) ++n;
  return n;
}

class StatusBarTest : public ::testing::Test {
 protected:
  // Language and dialogs have to be set before OnInitDialog, which looks for the texts and reports
  // their absence through the dialogs. The panel owns the bar and deletes it.
  void SetUp() override {
    UseShippedPictures();
    panel.resize(1000, 100);
    bar = new CMStatusBar(&panel);
    bar->SetLanguage(&English());
    bar->SetDialogs(&dialogs);
    bar->setGeometry(0, 0, 800, 54);
    bar->OnInitDialog();
    ShowExposed(panel);
  }

  // Finds the label by its type, so a second QLabel inside the bar would make the answer
  // ambiguous.
  QLabel* Label() { return bar->findChild<QLabel*>(); }
  // The label as it is shown once the bar is laid out again (a resize of the
  // main window): drawn from what the bar kept, not from the last call.
  QString ShownAfterRelayout() {
    // Resizing to the present size would cause no layout, so the width goes up by one pixel and
    // back.
    bar->resize(bar->width() + 1, bar->height());
    bar->resize(bar->width() - 1, bar->height());
    return Label()->text();
  }

  // Declared before panel so that it outlives the bar, which holds its address.
  ScriptedDialogs dialogs;
  Panel panel;
  CMStatusBar* bar = nullptr;
};

TEST_F(StatusBarTest, SpeedPrefixLeadsTheFileName) {
  bar->SetFileName("/v/a.avi");
  // The cases build on each other. An unknown code such as 7 removes the prefix, while -1 keeps
  // the one before it; that is why 4 is set again just ahead of -1.
  struct Case {
    int code;
    const char* label;
  } cases[] = {{3, "X2    /v/a.avi"},     {1, "X0.25     /v/a.avi"}, {2, "X0.5    /v/a.avi"},
               {4, "X4    /v/a.avi"},     {0, "/v/a.avi"},            {7, "/v/a.avi"},
               {4, "X4    /v/a.avi"},     {-1, "X4    /v/a.avi"}};
  for (const Case& c : cases) {
    bar->SetSpeedLabel(c.code);
    EXPECT_EQ(Label()->text(), c.label) << c.code;
    EXPECT_EQ(ShownAfterRelayout(), c.label) << c.code << ": the bar kept another label than it showed";
  }
  // Another file opens: the path alone, whatever the speed.
  bar->SetSpeedLabel(3);
  bar->SetFileName("/v/b.mp4");
  EXPECT_EQ(Label()->text(), "/v/b.mp4");
  bar->SetFileName(QString());
  EXPECT_TRUE(Label()->text().isEmpty());
  // Without a file the prefix stands alone, trailing spaces included.
  bar->SetSpeedLabel(3);
  EXPECT_EQ(Label()->text(), "X2    ");
}

// A message ("Saved ...", a warning) takes the label for a while, then the
// file's line comes back as it is by then; a new file's line ends it at once.
TEST_F(StatusBarTest, MessageShowsForAWhileThenTheFileLineReturns) {
  bar->SetFileName("/v/a.avi");
  bar->ShowMessage("Saved 2026_12_3-14_32_5.jpg", 300);
  EXPECT_EQ(Label()->text(), "Saved 2026_12_3-14_32_5.jpg");
  bar->SetSpeedLabel(3);
  EXPECT_EQ(Label()->text(), "Saved 2026_12_3-14_32_5.jpg") << "a speed change keeps the message";
  // The line that returns carries the X2 set while the message was up, so it is built when the
  // message ends, not saved when it began.
  EXPECT_TRUE(WaitUntil([&] { return Label()->text() == "X2    /v/a.avi"; }, 5000)) << Label()->text().toStdString();

  bar->ShowMessage("first", 0);
  // No events are processed since ShowMessage, so a timer cannot have ended the message; the new
  // file's name does.
  bar->SetFileName("/v/b.avi");
  EXPECT_EQ(Label()->text(), "/v/b.avi");
}

// The camera's time of the picture on screen, at the right of the bar, apart
// from the file's line.
TEST_F(StatusBarTest, TimeFieldStandsApartFromTheFileLine) {
  bar->SetFileName("/v/a.avi");
  bar->SetTimeText("2026-12-03 14:32:05");
  EXPECT_EQ(bar->GetTimeText(), "2026-12-03 14:32:05");
  EXPECT_EQ(Label()->text(), "/v/a.avi");
  const QImage shown = Render(*bar);
  // With the bar 800 wide this area covers x 500 to 689, left of the snapshot button at 712 and
  // far right of the short path, so what differs from the background is the time.
  EXPECT_GT(DiffersFrom(shown, QRect(bar->width() - 300, 0, 190, bar->height()), kBar), 20)
      << "the time is drawn left of the buttons";
  bar->SetTimeText(QString());
  EXPECT_EQ(DiffersFrom(Render(*bar), QRect(bar->width() - 300, 0, 190, bar->height()), kBar), 0);
}

TEST_F(StatusBarTest, NameThatIsNotUtf8ShowsReadably) {
  const QString path = skin::PathFromBytes("/v/caf\xE9.avi");
  bar->SetFileName(path);
  // The three bytes are U+FFFD, the replacement character. It belongs to the display; the path
  // itself keeps its byte.
  EXPECT_EQ(Label()->text(), QString::fromUtf8("/v/caf\xEF\xBF\xBD.avi"));
  EXPECT_EQ(ShownAfterRelayout(), QString::fromUtf8("/v/caf\xEF\xBF\xBD.avi"));
}

TEST_F(StatusBarTest, LongPathLosesItsMiddleNotItsName) {
  const QString path = "/srv/recordings/" + QString(40, 'd') + "/" + QString(60, 'x') + "/front-door-2026-12-15.avi";
  // Opening a file drops the speed prefix, so the shortened text below starts with the path and
  // not with "X2".
  bar->SetSpeedLabel(3);
  bar->SetFileName(path);
  const QString shown = Label()->text();
  EXPECT_EQ(bar->GetLabelText(), path);
  EXPECT_LT(shown.size(), path.size());
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("front-door-2026-12-15.avi")) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("/srv")) << shown.toStdString();
  EXPECT_LE(Label()->fontMetrics().horizontalAdvance(shown), Label()->width());
  // Wider, more of the path shows.
  bar->resize(1000, 54);
  // The longer text must come from the full path the bar kept, since the shortened one has already
  // lost its middle.
  EXPECT_GT(Label()->text().size(), shown.size());
}

// Places follow the bar's right edge: at 800 the buttons start at 800 - 50 and 800 - 88, and the
// label is 800 - 120 wide. At 561 the full-screen button moves to 561 - 50 = 511.
TEST_F(StatusBarTest, LayoutAboveFiveHundredSixtyPixels) {
  EXPECT_EQ(bar->m_btnFullScreen.geometry(), QRect(750, 7, 25, 25));
  EXPECT_EQ(bar->m_btnSnapshot.geometry(), QRect(712, 7, 25, 25));
  EXPECT_EQ(Label()->geometry(), QRect(10, 2, 680, 42));
  bar->resize(560, 54);
  EXPECT_EQ(bar->m_btnFullScreen.geometry(), QRect(750, 7, 25, 25)) << "560 or narrower: nothing moves";
  EXPECT_EQ(Label()->geometry(), QRect(10, 2, 680, 42));
  bar->resize(561, 54);
  EXPECT_EQ(bar->m_btnFullScreen.geometry(), QRect(511, 7, 25, 25));
}

TEST_F(StatusBarTest, ButtonsReachThePanelsHookWithTheirTooltips) {
  EXPECT_EQ(bar->m_btnFullScreen.m_tip.Text(), "Full screen");
  EXPECT_EQ(bar->m_btnSnapshot.m_tip.Text(), "Take a snapshot");
  // No message here means the fixture's bar found its texts.
  EXPECT_TRUE(dialogs.messages.isEmpty());
  Press(bar->m_btnFullScreen, QPoint(5, 5));
  Press(bar->m_btnSnapshot, QPoint(5, 5));
  Pump();
  EXPECT_EQ(panel.seen, (std::vector<int>{CMStatusBar::kCmdFullScreen, CMStatusBar::kCmdSnapshot}));
  EXPECT_TRUE(panel.delivered.empty()) << "the bar relays nothing; the panel's hook acts on them";
}

TEST_F(StatusBarTest, LabelShowsTheBarsColourBehindLightGreyText) {
  bar->SetFileName("/v/a.avi");
  const QImage img = Render(*bar);
  const QRect label = Label()->geometry();
  // Just inside the label's right end, where the short path does not reach, so this is the label's
  // own background; (5, 5) below lies outside the label.
  EXPECT_EQ(Hex(PixelAt(img, label.right() - 2, label.center().y())), Hex(kBar));
  EXPECT_EQ(Hex(PixelAt(img, 5, 5)), Hex(kBar));
  int grey = 0;
  for (int y = label.top(); y <= label.bottom(); ++y)
    for (int x = label.left(); x < label.left() + 60; ++x) {
      const QColor c = PixelAt(img, x, y);
      // Counts pixels that are bright and nearly equal in all three channels. The bar's colour has
      // red 0 and cannot count.
      grey += c.red() > 150 && std::abs(c.red() - c.blue()) < 12 && std::abs(c.red() - c.green()) < 12;
    }
  EXPECT_GT(grey, 5) << "the path is drawn in light grey";
}

TEST_F(StatusBarTest, MissingTextsAreTold) {
  // No SetLanguage call, which is the case under test. Being local, it is destroyed before the
  // panel and leaves the panel's children by itself.
  CMStatusBar bare(&panel);
  bare.SetDialogs(&dialogs);
  bare.OnInitDialog();
  EXPECT_EQ(dialogs.messages, QStringList{"Initialize Language Failed !!"});
  EXPECT_TRUE(bare.m_btnFullScreen.m_tip.Text().isEmpty());
}

}  // namespace
