/*
 * Checks the player's control bar through what a user would see and what its panel receives. The
 * fixture writes one-coloured pictures, creates a bar inside a recording panel and leaves the call
 * of Init to the test, because language, dialogs and width have to be settled before the bar is
 * initialised. A test then presses controls or posts commands, pumps the event loop and reads the
 * list of delivered commands, or renders the bar and reads single pixels. The time labels are
 * polled, since they follow the seek slider with a delay.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include "WindowsTestSupport.h"
#include "player/app/windows/CtrlWind.h"
#include "player/lang/LangConfig.h"

namespace {

using namespace skintest;
using namespace wintest;

// The bar's own background, expected wherever no control is drawn.
const QColor kBar(0, 22, 30);

// Every button's pictures in colours of their own, so a pixel tells which
// picture a button draws.
struct Picture {
  const char* path;
  QColor colour;
};
const Picture kPictures[] = {
    {"images/play.png", QColor(200, 0, 0)},     {"images/puse.png", QColor(0, 200, 0)},
    {"images/frame.png", QColor(0, 0, 200)},    {"images/stop.png", QColor(200, 200, 0)},
    {"images/slow.png", QColor(200, 0, 200)},   {"images/speed.png", QColor(0, 200, 200)},
    {"images/volopen.png", QColor(90, 0, 0)},   {"images/volclose.png", QColor(0, 90, 0)},
    {"images/hide.png", QColor(0, 0, 90)},      {"images/show.png", QColor(90, 90, 0)},
    {"images/open.png", QColor(90, 0, 90)},     {"images/convert.png", QColor(0, 90, 90)},
};

// The paths are compared as strings because comparing the char pointers would compare addresses. A
// path that is not in the table gives an invalid colour.
QColor PictureColour(const char* path) {
  for (const Picture& p : kPictures)
    if (QString::fromLatin1(p.path) == QString::fromLatin1(path)) return p.colour;
  return QColor();
}

// The sliders' track and fill, each of one colour.
const QColor kTrack(60, 60, 60), kFill(240, 120, 0);

QImage Plain(QColor colour) {
  QImage image(120, 8, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// Members are destroyed in reverse order, so the panel goes before the dialogs and the picture
// folder that were set up for the bar.
class CtrlWindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same colour is given four times, so a pixel tells which picture is drawn whatever state
    // the button is in.
    for (const Picture& p : kPictures) pictures.Put(p.path, Strip(23, {p.colour, p.colour, p.colour, p.colour}));
    pictures.Put("images/strip1.png", Plain(kTrack));
    pictures.Put("images/strip2.png", Plain(kFill));
    pictures.Put("images/slider.png", Plain(kFill));
    panel.resize(900, 100);
    bar = new CCtrlWind(&panel);
    // The language is set here but used in OnInitDialog, which lets a test replace it before
    // calling Init.
    bar->SetLanguage(&English());
    bar->SetDialogs(&dialogs);
  }

  // The size comes before OnInitDialog because the first layout depends on it: at 800 the controls
  // are placed, at 600 they are not. The panel is shown last, so that the controls count as
  // visible and can be rendered.
  void Init(int width = 800) {
    bar->setGeometry(0, 0, width, 78);
    bar->OnInitDialog();
    ShowExposed(panel);
  }

  // How far the volume slider is drawn filled: its last column in the fill's
  // colour, counted from the slider's left edge; -1 when nothing is filled.
  int VolumeFillEnd() {
    const QImage img = Render(*bar);
    // The slider's geometry is relative to the bar, and so is the rendered picture; the
    // coordinates need no conversion.
    const QRect r = bar->m_progVolume.geometry();
    // The search runs from the right, so the first hit is the end of the fill and not its
    // beginning.
    for (int x = r.right(); x >= r.left(); --x)
      if (PixelAt(img, x, r.center().y()) == kFill) return x - r.left();
    return -1;
  }

  // The colour at the middle of a control as the bar draws it.
  QString DrawnAt(const QWidget& w) {
    const QImage img = Render(*bar);
    return Hex(PixelAt(img, w.geometry().center().x(), w.geometry().center().y()));
  }

  PictureFolder pictures;
  ScriptedDialogs dialogs;
  Panel panel;
  CCtrlWind* bar = nullptr;
};

// The left group stands at fixed places, while list, open, convert, the total and the seek
// slider's right end keep their distance from the bar's right edge.
TEST_F(CtrlWindTest, LayoutFollowsTheBarsWidth) {
  Init(800);
  struct Case {
    const char* name;
    QWidget* w;
    QRect rect;  // left, top, right, bottom as the panel sees them
  } cases[] = {
      {"stop", &bar->m_btnStop, QRect(QPoint(34, 44), QPoint(56, 66))},
      {"slow", &bar->m_btnSlow, QRect(QPoint(73, 44), QPoint(95, 66))},
      {"play", &bar->m_btnPlay, QRect(QPoint(112, 30), QPoint(161, 79))},
      {"fast", &bar->m_btnFast, QRect(QPoint(178, 44), QPoint(200, 66))},
      {"frame", &bar->m_btnFrame, QRect(QPoint(217, 44), QPoint(239, 66))},
      {"volume", &bar->m_btnVolume, QRect(QPoint(290, 42), QPoint(316, 68))},
      {"volume slider", &bar->m_progVolume, QRect(QPoint(317, 41), QPoint(416, 71))},
      {"list", &bar->m_btnList, QRect(QPoint(750, 40), QPoint(774, 64))},
      {"open", &bar->m_btnOpen, QRect(QPoint(710, 40), QPoint(730, 64))},
      {"convert", &bar->m_btnConvert, QRect(QPoint(666, 40), QPoint(690, 64))},
      {"seek slider", &bar->m_progSeek, QRect(QPoint(3, 3), QPoint(796, 22))},
      {"elapsed", &bar->m_lblElapsed, QRect(QPoint(10, 24), QPoint(109, 40))},
      {"total", &bar->m_lblTotal, QRect(QPoint(698, 24), QPoint(789, 40))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.w->geometry(), c.rect) << c.name;
    EXPECT_TRUE(c.w->isVisible()) << c.name;
  }

  // Narrower than 656 pixels nothing moves; 656 lays out again.
  bar->resize(655, 78);
  // At 655 the controls still hold the places computed for 800.
  for (const Case& c : cases) EXPECT_EQ(c.w->geometry(), c.rect) << c.name << " at 655";
  bar->resize(656, 78);
  // The list button starts 50 pixels before the right edge: 800 gives 750 and 656 gives 606. The
  // seek slider's last column is the width less 4, so 796 becomes 652.
  EXPECT_EQ(bar->m_btnList.geometry().left(), 606);
  EXPECT_EQ(bar->m_progSeek.geometry().right(), 652);
}

// A bar that has never been 656 wide has no earlier layout to keep, so its controls have empty
// rectangles until the first resize that is wide enough.
TEST_F(CtrlWindTest, NarrowFromTheStartLeavesTheControlsUnplaced) {
  Init(600);
  EXPECT_TRUE(bar->m_btnPlay.geometry().isEmpty());
  EXPECT_TRUE(bar->m_progSeek.geometry().isEmpty());
  bar->resize(700, 78);
  // The same place as at width 800, since the play button does not depend on the width.
  EXPECT_EQ(bar->m_btnPlay.geometry(), QRect(112, 30, 50, 50));
}

TEST_F(CtrlWindTest, ButtonsDrawTheirPicturesOnTheBarsColour) {
  Init();
  struct Case {
    const char* name;
    QWidget* w;
    const char* picture;
  } cases[] = {
      {"play", &bar->m_btnPlay, "images/play.png"},       {"frame", &bar->m_btnFrame, "images/frame.png"},
      {"stop", &bar->m_btnStop, "images/stop.png"},       {"slow", &bar->m_btnSlow, "images/slow.png"},
      {"fast", &bar->m_btnFast, "images/speed.png"},      {"volume", &bar->m_btnVolume, "images/volopen.png"},
      {"list", &bar->m_btnList, "images/hide.png"},       {"open", &bar->m_btnOpen, "images/open.png"},
      {"convert", &bar->m_btnConvert, "images/convert.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawnAt(*c.w), Hex(PictureColour(c.picture))) << c.name;
  const QImage img = Render(*bar);
  // The frame button ends at column 239 and the volume button starts at 290, so column 260 must
  // show the background.
  EXPECT_EQ(Hex(PixelAt(img, 260, 60)), Hex(kBar)) << "between frame and volume";
  // This point lies right of the volume slider, left of the convert button and below the seek
  // slider.
  EXPECT_EQ(Hex(PixelAt(img, 600, 70)), Hex(kBar));
}

// A button with two pictures changes its tooltip together with its picture, so the hint names what
// a press would do now. The volume button in state 1 shows the closed picture and offers "Unmute".
TEST_F(CtrlWindTest, TooltipsAndTogglingPictures) {
  Init();
  struct Case {
    const char* name;
    skin::CMButton* b;
    const char* tip1;
    const char* tip2;     // null: does not toggle
    const char* second;   // the picture of state 1
  } cases[] = {
      {"play", &bar->m_btnPlay, "Play", "Pause", "images/puse.png"},
      {"volume", &bar->m_btnVolume, "Mute", "Unmute", "images/volclose.png"},
      {"list", &bar->m_btnList, "Hide playlist", "Show playlist", "images/show.png"},
      {"frame", &bar->m_btnFrame, "Next frame", nullptr, nullptr},
      {"stop", &bar->m_btnStop, "Stop", nullptr, nullptr},
      {"slow", &bar->m_btnSlow, "Slow down", nullptr, nullptr},
      {"fast", &bar->m_btnFast, "Speed up", nullptr, nullptr},
      {"open", &bar->m_btnOpen, "Open a file", nullptr, nullptr},
      {"convert", &bar->m_btnConvert, "Convert to MP4", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.b->m_tip.Text(), c.tip1) << c.name;
    EXPECT_EQ(c.b->m_bTwoImages != 0, c.tip2 != nullptr) << c.name;
    // Buttons with one picture have no state 1 to try.
    if (!c.tip2) continue;
    c.b->SetCurImage(1);
    EXPECT_EQ(c.b->m_tip.Text(), c.tip2) << c.name;
    EXPECT_EQ(DrawnAt(*c.b), Hex(PictureColour(c.second))) << c.name;
    // Going back must restore the first tooltip, not merely have changed it once.
    c.b->SetCurImage(0);
    EXPECT_EQ(c.b->m_tip.Text(), c.tip1) << c.name;
  }
  // An empty message list shows that initialising found its texts; a missing language would have
  // left a message here.
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The argument says whether to offer Play: true is the stopped state, false the playing one. The
// test begins with false because the button already shows Play after Init, so true first would
// prove nothing.
TEST_F(CtrlWindTest, SetPlayButtonShowsPlayWhenStoppedAndPauseWhilePlaying) {
  Init();
  bar->SetPlayButton(false);
  EXPECT_EQ(bar->m_btnPlay.m_nCurImage, 1);
  EXPECT_EQ(bar->m_btnPlay.m_tip.Text(), "Pause");
  EXPECT_EQ(DrawnAt(bar->m_btnPlay), Hex(PictureColour("images/puse.png")));
  bar->SetPlayButton(true);
  EXPECT_EQ(bar->m_btnPlay.m_tip.Text(), "Play");
  EXPECT_EQ(DrawnAt(bar->m_btnPlay), Hex(PictureColour("images/play.png")));
}

TEST_F(CtrlWindTest, MissingTextsAreToldOnceAndTheBarStillWorks) {
  // Has to come before Init, where the texts are fetched.
  bar->SetLanguage(nullptr);
  Init();
  // One message for the whole bar, although several controls go without a text.
  EXPECT_EQ(dialogs.messages, QStringList{"Initialize Language Failed !!"});
  EXPECT_TRUE(bar->m_btnPlay.m_tip.Text().isEmpty());
  Press(bar->m_btnStop, QPoint(5, 5));
  // Commands are posted, not called, so the panel gets nothing until the event loop has run.
  Pump();
  EXPECT_EQ(panel.delivered, std::vector<int>{CCtrlWind::kCmdStop});
}

TEST_F(CtrlWindTest, CommandsOneToElevenGoUpToThePanel) {
  Init();
  // From the controls themselves: a button press and a slider release.
  Enter(bar->m_btnPlay, QPoint(10, 10));
  Press(bar->m_btnPlay, QPoint(10, 10));
  // Without a range a press could not give a position above 0, which is checked below. The range
  // stands for ten minutes in milliseconds.
  bar->m_progSeek.SetRange(600000);
  Enter(bar->m_progSeek, QPoint(100, 10));
  Press(bar->m_progSeek, QPoint(100, 10));
  // The seek command belongs to the release; the play button needs only its press.
  Release(bar->m_progSeek, QPoint(100, 10));
  Pump();
  EXPECT_EQ(panel.delivered, (std::vector<int>{CCtrlWind::kCmdPlay, CCtrlWind::kCmdSeek}));
  EXPECT_GT(bar->m_progSeek.GetPos(), 0);

  // Every number posted to the bar: 1 to 11 relayed once, others not.
  panel.delivered.clear();
  // 0, 12 and 13 lie just outside the relayed numbers and catch a limit that is off by one. The
  // comparison below also fixes the order and rules out a number delivered twice.
  for (int n = 0; n <= 13; ++n) skin::PostCommand(bar, n);
  Pump();
  std::vector<int> expected;
  for (int n = 1; n <= 11; ++n) expected.push_back(n);
  EXPECT_EQ(panel.delivered, expected);
}

// A value outside the range is refused and the old volume stays; it is not cut down to the
// maximum.
TEST_F(CtrlWindTest, VolumeIsTheSlidersPositionWithinItsRange) {
  EXPECT_FALSE(bar->SetVolume(0)) << "before the bar is made the slider has no range";
  Init();
  EXPECT_EQ(bar->m_progVolume.GetRange(), 65535);
  EXPECT_EQ(bar->GetVolume(), 0);
  struct Case {
    int value;
    bool accepted;
    // The cases build on each other: 65536 is refused while the volume is 65535, so 65535 must
    // still be read afterwards.
    int after;
  } cases[] = {{32768, true, 32768}, {65535, true, 65535}, {65536, false, 65535}, {0, true, 0}};
  // What the user sees is the fill: its end stands at the volume's share of
  // the track (margin 6 each side, plus the two columns the slider adds).
  const int track = bar->m_progVolume.width() - 2 * 6;
  for (const Case& c : cases) {
    EXPECT_EQ(bar->SetVolume(c.value), c.accepted) << c.value;
    EXPECT_EQ(bar->GetVolume(), c.after) << c.value;
    // Half volume gives 88 * 32768 / 65535 = 44 in whole numbers, so the fill ends near 6 + 44 + 1
    // = 51. Full volume ends near 95, and volume 0 near 7, not at -1. One pixel either way is
    // allowed for rounding.
    EXPECT_NEAR(VolumeFillEnd(), 6 + track * c.after / 65535 + 1, 1) << c.value << ": the slider shows another volume";
  }
  EXPECT_EQ(bar->m_progVolume.m_nTipKind, skin::CMProgress::kPercent);
  EXPECT_EQ(bar->m_progVolume.m_nCmdId, CCtrlWind::kCmdVolumeSlider);
  // The seek slider's range is in milliseconds and its tip shows a time, while the volume's tip
  // shows a percentage.
  EXPECT_EQ(bar->m_progSeek.m_nTipKind, skin::CMProgress::kTime);
  EXPECT_EQ(bar->m_progSeek.m_nMargin, 8);
  EXPECT_EQ(bar->m_progVolume.m_nMargin, 6);
}

// Seconds always take two digits, and hours appear from one hour on: "1:5"
// for 65 s read as a fault.
TEST(CtrlWindTime, MinutesAndPaddedSecondsThenHours) {
  // Milliseconds are cut off, never rounded up: 599999 is 599 s, shown as 9:59. Minutes get two
  // digits only behind an hour, so 3661000 reads 1:01:01 but 65000 reads 1:05. A negative time
  // shows as zero.
  struct Case {
    int ms;
    const char* text;
  } cases[] = {{0, "0:00"},          {999, "0:00"},         {5000, "0:05"},          {42000, "0:42"},
               {65000, "1:05"},      {599999, "9:59"},      {3599999, "59:59"},      {3600000, "1:00:00"},
               {3661000, "1:01:01"}, {7200000, "2:00:00"},  {17999999, "4:59:59"},   {-5, "0:00"}};
  for (const Case& c : cases) EXPECT_EQ(CCtrlWind::FormatTime(c.ms), c.text) << c.ms;
}

// Waits, pumping the UI thread, until both labels show the texts.
bool LabelsShow(CCtrlWind& bar, const QString& elapsed, const QString& total) {
  QElapsedTimer timer;
  timer.start();
  // The limit is generous for slow machines and is used up only when the check fails, because a
  // match returns at once.
  while (timer.elapsed() < 20000) {
    Pump();
    // Both labels have to match in the same pass; one right and one stale does not count.
    if (bar.m_lblElapsed.GetWindowText() == elapsed && bar.m_lblTotal.GetWindowText() == total) return true;
    QThread::msleep(20);
  }
  return false;
}

TEST_F(CtrlWindTest, LabelsFollowTheSeekSlider) {
  Init();
  EXPECT_TRUE(LabelsShow(*bar, "0:00", "0:00"));
  {
    // Range and position are written under the slider's lock so that a reader holding it sees both
    // or neither. The block ends before the wait below, because a lock still held would keep such
    // a reader out.
    platform::Guard lock(bar->m_progSeek.m_lock);
    bar->m_progSeek.m_nRange = 7200000;
    bar->m_progSeek.m_nPos = 75000;
  }
  // 75000 ms is 1:15 and 7200000 ms is 2:00:00.
  EXPECT_TRUE(LabelsShow(*bar, "1:15", "2:00:00"))
      << bar->m_lblElapsed.GetWindowText().toStdString() << " / " << bar->m_lblTotal.GetWindowText().toStdString();
  // A file closed: the panel resets only the position, the total stays.
  bar->m_progSeek.SetPos(0);
  EXPECT_TRUE(LabelsShow(*bar, "0:00", "2:00:00"));
  // Right alignment keeps the end of the total in place when the text grows from 0:00 to 2:00:00.
  EXPECT_EQ(bar->m_lblTotal.m_nAlign, skin::CMStatic::kRight);
  bar->OnDestroy();
}

}  // namespace
