/*
 * Drives the player's video window inside a panel that records what reaches it, and checks which
 * dropped files it takes, how it moves between the panel and a whole screen, and where its keys
 * go. The fixture builds a chain of top-level window, panel and video window, so closing or
 * leaving full screen can be judged by parent, geometry and visibility together. Tests send Qt
 * events or call the window directly, pump the event loop so that posted commands arrive, and
 * compare the window's public fields with what the panel and the scripted dialogs recorded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "WindowsTestSupport.h"
#include "player/app/windows/PlayWind.h"
#include "skin/PathText.h"

namespace {

using namespace skintest;
using namespace wintest;

// The panel's stand-in, also keeping the keys that reach it.
class KeyPanel : public Panel {
 public:
  using Panel::Panel;
  std::vector<int> keys;

 protected:
  // Accepting the key stops Qt from passing it on to the panel's own parent.
  void keyPressEvent(QKeyEvent* event) override {
    keys.push_back(event->key());
    event->accept();
  }
};

class PlayWindTest : public ::testing::Test {
 protected:
  // The dialogs are set before OnInitDialog, so that a message from the window goes to the script
  // instead of a real box. Qt's parent links own panel and video: they are deleted with top.
  void SetUp() override {
    top.resize(800, 600);
    panel = new KeyPanel(&top);
    panel->setGeometry(0, 0, 800, 600);
    video = new CPlayWind(panel);
    video->setGeometry(10, 40, 500, 400);
    video->SetDialogs(&dialogs);
    video->OnInitDialog();
    ShowExposed(top);
  }

  // Sends the key straight to the video window, so the result does not depend on which widget has
  // the focus.
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(video, &press);
    Pump();
  }

  void DoubleClickVideo() {
    FullDoubleClick(*video, QPoint(100, 100));
    Pump();
  }

  // Declared before top and so destroyed after it: the video window holds this object's address
  // for as long as it lives.
  ScriptedDialogs dialogs;
  QWidget top;
  KeyPanel* panel = nullptr;
  CPlayWind* video = nullptr;
};

// The extension counts in all lower or all upper case; the mixed ".Avi" is refused like a foreign
// type. Several files, an empty list and an empty path are ignored without a message.
TEST_F(PlayWindTest, DropTakesOneAviOrMp4File) {
  struct Case {
    QStringList paths;
    bool taken;
    bool message;
  } cases[] = {
      {{"/v/cam/a.avi"}, true, false},          {{"/v/b.MP4"}, true, false},
      {{"/v/c.mp4"}, true, false},              {{"/v/d.AVI"}, true, false},
      {{"/v/a.avi", "/v/b.avi"}, false, false}, {{}, false, false},
      {{"/v/movie.mkv"}, false, true},          {{"/v/clip.Avi"}, false, true},
      {{QString()}, false, false},
  };
  for (const Case& c : cases) {
    panel->delivered.clear();
    dialogs.messages.clear();
    // A marker value: a refused drop must leave the path of the earlier one untouched.
    video->m_strDropPath = "earlier";
    video->DropFiles(c.paths);
    Pump();
    const QString what = c.paths.join(',');
    EXPECT_EQ(panel->delivered, c.taken ? std::vector<int>{CPlayWind::kCmdDropped} : std::vector<int>{})
        << what.toStdString();
    EXPECT_EQ(video->m_strDropPath, c.taken ? c.paths.front() : QString("earlier")) << what.toStdString();
    // A refused single file gets a message that names it.
    ASSERT_EQ(dialogs.messages.size(), c.message ? 1 : 0) << what.toStdString();
    if (c.message) {
      EXPECT_TRUE(dialogs.messages[0].contains(c.paths.front())) << dialogs.messages[0].toStdString();
    }
  }
  // The folder keeps its closing slash, so a file name can be appended directly.
  video->DropFiles({"/v/cam/a.avi"});
  EXPECT_EQ(video->m_strDropFolder, "/v/cam/");
}

// The refusal says why, in the player's language; other languages get English.
TEST_F(PlayWindTest, ARefusedDropIsExplainedInThePlayersLanguage) {
  struct Case {
    int langId;
    const char* text;
  } cases[] = {
      {0x0409, "Only AVI and MP4 files can be dropped here.\n/v/movie.mkv"},
      {0x0404, "此处只能拖入 AVI 和 MP4 文件。\n/v/movie.mkv"},
      {0x0419, "Сюда можно перетащить только файлы AVI и MP4.\n/v/movie.mkv"},
      {0x0407, "Only AVI and MP4 files can be dropped here.\n/v/movie.mkv"},
  };
  for (const Case& c : cases) {
    dialogs.messages.clear();
    // The language changes on the same window between drops, so the text has to be chosen at the
    // moment of each drop.
    video->m_nLangID = c.langId;
    video->DropFiles({"/v/movie.mkv"});
    EXPECT_EQ(dialogs.messages, QStringList{QString::fromUtf8(c.text)}) << c.langId;
  }
}

TEST_F(PlayWindTest, FilesDroppedFromTheDesktopArriveAsLocalPaths) {
  // Plays a whole drag: enter, then drop. The enter event must be accepted for each list passed
  // in, including the two files and the web address whose drop is then ignored. The data may live
  // on the stack because sendEvent returns after the event is handled.
  auto drop = [this](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(video, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(video, &event);
    Pump();
  };
  drop({QUrl::fromLocalFile("/media/cam 1/front door.avi")});
  EXPECT_EQ(video->m_strDropPath, "/media/cam 1/front door.avi");
  EXPECT_EQ(video->m_strDropFolder, "/media/cam 1/");
  EXPECT_EQ(panel->delivered, std::vector<int>{CPlayWind::kCmdDropped});
  // A name that is not UTF-8 arrives percent-encoded and keeps its bytes.
  drop({QUrl::fromEncoded("file:///media/caf%E9.avi")});
  // 0xE9 followed by a dot is not valid UTF-8, so a plain text conversion would lose the byte;
  // comparing bytes shows that it survived.
  EXPECT_EQ(skin::PathToBytes(video->m_strDropPath), "/media/caf\xE9.avi");
  EXPECT_EQ(panel->delivered, (std::vector<int>{CPlayWind::kCmdDropped, CPlayWind::kCmdDropped}));
  // Back to one entry, so the two drops that follow must add nothing.
  panel->delivered = {CPlayWind::kCmdDropped};
  drop({QUrl::fromLocalFile("/v/a.avi"), QUrl::fromLocalFile("/v/b.avi")});
  drop({QUrl("https://example.com/a.avi")});
  EXPECT_EQ(panel->delivered, std::vector<int>{CPlayWind::kCmdDropped});
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

// m_bHasMedia stays as the window starts with it; the tests that do reach full screen set it to 1
// first.
TEST_F(PlayWindTest, FullScreenIsRefusedWithoutMedia) {
  DoubleClickVideo();
  video->ToggleFullScreen();
  EXPECT_EQ(video->m_bFullScreen, 0);
  EXPECT_FALSE(video->isWindow());
  EXPECT_EQ(video->geometry(), QRect(10, 40, 500, 400));
  Key(Qt::Key_Escape);
  EXPECT_FALSE(video->isWindow()) << "Escape in normal mode does nothing here";
}

TEST_F(PlayWindTest, DoubleClickEntersAndLeavesFullScreenOnTheSameScreen) {
  video->m_bHasMedia = 1;
  DoubleClickVideo();
  ASSERT_EQ(video->m_bFullScreen, 1);
  EXPECT_TRUE(video->isWindow());
  EXPECT_TRUE(video->isVisible());
  EXPECT_EQ(video->geometry(), kScreen1);
  // The saved place is in screen coordinates, not the panel's. Top can map the point because the
  // panel sits at (0, 0) inside it.
  EXPECT_EQ(video->m_rcSaved, QRect(top.mapToGlobal(QPoint(10, 40)), QSize(500, 400)));
  DoubleClickVideo();
  EXPECT_EQ(video->m_bFullScreen, 0);
  EXPECT_FALSE(video->isWindow());
  EXPECT_EQ(video->parentWidget(), panel);
  EXPECT_TRUE(video->isVisible());
  EXPECT_EQ(video->geometry(), QRect(10, 40, 500, 400));
}

TEST_F(PlayWindTest, FullScreenOnTheSecondMonitorAndBackWithEscape) {
  // Top now starts at x 1700 and the video window at 1710, wholly on the second screen.
  top.move(kScreen2.left() + 100, 50);
  Pump();
  const QRect before = video->geometry();
  video->m_bHasMedia = 1;
  video->ToggleFullScreen();
  ASSERT_EQ(video->m_bFullScreen, 1);
  EXPECT_EQ(video->geometry(), kScreen2);
  EXPECT_EQ(video->screen()->geometry(), kScreen2);

  // Stopped meanwhile: a double-click no longer leaves, Escape does.
  video->m_bHasMedia = 0;
  DoubleClickVideo();
  EXPECT_EQ(video->m_bFullScreen, 1);
  Key(Qt::Key_Escape);
  EXPECT_EQ(video->m_bFullScreen, 0);
  EXPECT_EQ(video->parentWidget(), panel);
  EXPECT_EQ(video->geometry(), before);
}

TEST_F(PlayWindTest, LayoutDuringFullScreenIsWhereItReturns) {
  video->m_bHasMedia = 1;
  video->ToggleFullScreen();
  // A layout during full screen is kept for later: the return goes to this rectangle, not to the
  // 500 x 400 one the window left.
  video->PlaceInPanel(QRect(0, 39, 700, 480));  // the panel grew meanwhile
  EXPECT_EQ(video->geometry(), kScreen1) << "full screen stays full screen";
  video->SetFullScreen(false);
  EXPECT_EQ(video->geometry(), QRect(0, 39, 700, 480));
  // Back in the panel, the same call moves the window at once.
  video->PlaceInPanel(QRect(0, 39, 600, 400));
  EXPECT_EQ(video->geometry(), QRect(0, 39, 600, 400));
}

TEST_F(PlayWindTest, WindowMostlyOnTheSecondMonitorFillsThatOne) {
  top.move(kScreen2.left() - 200, 50);  // video from x 1410 to 1910: 310 pixels on the right screen
  Pump();
  video->m_bHasMedia = 1;
  video->ToggleFullScreen();
  // The larger share decides, not the corner: the window's left edge at 1410 is still on the first
  // screen, but just 190 of its 500 pixels are.
  EXPECT_EQ(video->geometry(), kScreen2);
  video->SetFullScreen(false);
}

TEST_F(PlayWindTest, ClosingTheFullScreenWindowReturnsItToThePanel) {
  // Alt+F4 or the window system's close on the full-screen window must not
  // leave the panel without its video window.
  video->m_bHasMedia = 1;
  video->ToggleFullScreen();
  ASSERT_TRUE(video->isWindow());
  // QWidget::close returns false when the close event is ignored. An accepted close would hide the
  // window, which the visibility check below would catch.
  EXPECT_TRUE(video->close() == false) << "the close is refused";
  Pump();
  EXPECT_EQ(video->m_bFullScreen, 0);
  EXPECT_EQ(video->parentWidget(), panel);
  EXPECT_TRUE(video->isVisible());
  EXPECT_EQ(video->geometry(), QRect(10, 40, 500, 400));
}

TEST_F(PlayWindTest, KeysInFullScreenStillReachThePanel) {
  video->m_bHasMedia = 1;
  video->ToggleFullScreen();
  // Qt does not hand an ignored key from a top-level window to its parent, so in full screen the
  // video window has to forward keys itself.
  Key(Qt::Key_Space);
  Key(Qt::Key_Right);
  EXPECT_EQ(panel->keys, (std::vector<int>{Qt::Key_Space, Qt::Key_Right}));
  Key(Qt::Key_Escape);
  EXPECT_EQ(video->m_bFullScreen, 0);
  EXPECT_EQ(panel->keys.size(), 2u) << "Escape ends full screen and goes no further";
}

TEST_F(PlayWindTest, PaintsBlackWithoutAPicture) {
  // One point near the middle and one in the corner, so a frame or an unpainted edge would show
  // too.
  const QImage img = Render(*video);
  EXPECT_EQ(Hex(PixelAt(img, 250, 200)), Hex(Qt::black));
  EXPECT_EQ(Hex(PixelAt(img, 0, 0)), Hex(Qt::black));
}

}  // namespace
