// The main panel off-screen with the real windows and stand-in engines: what
// each command, relayed as the controls post it, does to the engine and to
// what the user sees (play button, status bar, slider, full screen).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "FakeEngine.h"
#include "WindowsTestSupport.h"
#include "player/app/program/MainDlg.h"
#include "player/lang/LangConfig.h"

namespace {

using namespace apptest;
using namespace skintest;
using namespace wintest;

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseShippedPictures();
    script = std::make_shared<EngineScript>();
    PanelServices services;
    services.makeEngine = FakeEngines(script);
    services.getMasterVolume = [this] { return master; };
    services.setMasterVolume = [this](uint32_t v) {
      masterSets.push_back(static_cast<int>(v));
      master = v;
      return true;
    };
    services.getMasterMute = [this] { return sinkMuted; };
    services.setMasterMute = [this](bool m) {
      muteSets.push_back(m);
      sinkMuted = m ? 1 : 0;
      return true;
    };
    services.startDetached = [this](const QString& program, const QStringList& args) {
      started.push_back(QStringList{program} + args);
      return true;
    };
    services.localTime = [] {
      std::tm t{};
      t.tm_year = 2015 - 1900;
      t.tm_mon = 10;
      t.tm_mday = 5;
      t.tm_hour = 9;
      t.tm_min = 3;
      t.tm_sec = 7;
      return t;
    };
    services.diagnose = [](const std::string&) { return OpenFailure::kNotMedia; };
    services.showGoTo = [this](QWidget*, int, CGoToDlg::GoTo goTo) {
      ++goToShown;
      for (const QString& text : goToTyped) goToAnswers.push_back(goTo(text));
    };
    services.strConverter = QStringLiteral("/opt/zp/trelkin");
    panel = std::make_unique<CMainDlg>(nullptr, services);
    panel->SetLanguage(&English());
    panel->m_listWind.SetDialogs(&dialogs);
    panel->m_playWind.SetDialogs(&dialogs);
    panel->resize(902, 568);
    panel->OnInitDialog();
    panel->show();
    Pump();
  }
  void TearDown() override { panel.reset(); }

  enum Target { kCtrl, kStatus, kPanel };
  struct Step {
    Target target;
    int cmd;
    intptr_t lParam = 0;
  };
  QWidget* TargetOf(Target t) {
    switch (t) {
      case kCtrl: return &panel->m_ctrlWind;
      case kStatus: return &panel->m_statusBar;
      default: return panel.get();
    }
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      skin::PostMessage(TargetOf(s.target), skin::WM_COMMAND, s.cmd, s.lParam);
      Pump();
    }
  }
  int PlayImage() const { return panel->m_ctrlWind.m_btnPlay.m_nCurImage; }
  QString Label() const { return panel->m_statusBar.GetLabelText(); }

  std::shared_ptr<EngineScript> script;
  ScriptedDialogs dialogs;
  uint32_t master = 40000;
  std::vector<int> masterSets;
  int sinkMuted = 0;
  std::vector<bool> muteSets;
  int goToShown = 0;
  QStringList goToTyped;    // typed into the go-to dialog, one after the other
  QStringList goToAnswers;  // what the panel answered to each
  std::vector<QStringList> started;
  std::unique_ptr<CMainDlg> panel;
};

struct CommandCase {
  const char* name;
  std::vector<const char*> answers;  // the open dialog's answers, in order
  std::vector<bool> openResults;
  std::vector<std::pair<int, int>> steps;  // (0 control bar / 1 panel, command); 65 carries the engine id as lParam
  intptr_t endFrom;                        // lParam of a 65 step
  const char* calls;
  int playImage;  // 0 play look, 1 pause look
  const char* label;
  int hasMedia;
  int64_t cutEndsAtMs = -1;  // the engine's recording was cut short while it played, ending there
};

const char* const kBad = "Cannot open /v/bad.avi: it is neither a camera recording nor a video file";

// The engine made at start is number 1; each open makes the next.
const CommandCase kCommandCases[] = {
    {"PlayBeforeAnyFileDoesNothing", {}, {}, {{0, 5}}, 0, "", 0, "", 0},
    {"OpenDialogPlays", {"/v/a.avi"}, {}, {{0, 2}}, 0, "Open(/v/a.avi) Play", 1, "/v/a.avi", 1},
    {"CancelledOpenDialogChangesNothing", {""}, {}, {{0, 2}}, 0, "", 0, "", 0},
    {"PlayPauses", {"/v/a.avi"}, {}, {{0, 2}, {0, 5}}, 0, "Open(/v/a.avi) Play Pause", 0, "/v/a.avi", 1},
    {"PlayResumes", {"/v/a.avi"}, {}, {{0, 2}, {0, 5}, {0, 5}}, 0, "Open(/v/a.avi) Play Pause Play", 1, "/v/a.avi", 1},
    {"StopReturnsToIdle", {"/v/a.avi"}, {}, {{0, 2}, {0, 3}}, 0, "Open(/v/a.avi) Play Stop", 0, "", 0},
    {"PlayAfterStopReopensTheFile", {"/v/a.avi"}, {}, {{0, 2}, {0, 3}, {0, 5}}, 0,
     "Open(/v/a.avi) Play Stop Open(/v/a.avi) Play", 1, "/v/a.avi", 1},
    {"SlowThreeTimesComesBackToNormal", {"/v/a.avi"}, {}, {{0, 2}, {0, 4}, {0, 4}, {0, 4}}, 0,
     "Open(/v/a.avi) Play SetSpeed(2) SetSpeed(1) SetSpeed(0)", 1, "/v/a.avi", 1},
    {"FastFromQuarterGoesToDouble", {"/v/a.avi"}, {}, {{0, 2}, {0, 4}, {0, 4}, {0, 6}}, 0,
     "Open(/v/a.avi) Play SetSpeed(2) SetSpeed(1) SetSpeed(3)", 1, "X2    /v/a.avi", 1},
    {"FastTwiceShowsX4", {"/v/a.avi"}, {}, {{0, 2}, {0, 6}, {0, 6}}, 0,
     "Open(/v/a.avi) Play SetSpeed(3) SetSpeed(4)", 1, "X4    /v/a.avi", 1},
    {"SpeedWithoutAFileTellsNoEngine", {}, {}, {{0, 6}, {0, 4}}, 0, "", 0, "", 0},
    {"AnotherFileStartsAtNormalSpeedWithoutPrefix", {"/v/a.avi", "/v/b.avi"}, {}, {{0, 2}, {0, 6}, {0, 2}, {0, 6}}, 0,
     "Open(/v/a.avi) Play SetSpeed(3) Stop Open(/v/b.avi) Play SetSpeed(3)", 1, "X2    /v/b.avi", 1},
    {"FailedOpenSaysWhichFileAndWhy", {"/v/bad.avi"}, {false}, {{0, 2}}, 0, "Open(/v/bad.avi)", 0, kBad, 0},
    {"FailedOpenAfterAFileShowsNothingPlaying", {"/v/a.avi", "/v/bad.avi"}, {true, false}, {{0, 2}, {0, 2}}, 0,
     "Open(/v/a.avi) Play Stop Open(/v/bad.avi)", 0, kBad, 0},
    {"PlayAfterAFailedOpenDoesNothingEvenAfterStop", {"/v/a.avi", "/v/bad.avi"}, {true, false},
     {{0, 2}, {0, 2}, {0, 5}, {0, 3}, {0, 5}}, 0, "Open(/v/a.avi) Play Stop Open(/v/bad.avi)", 0, "", 0},
    {"FrameStepsAnOpenFile", {"/v/a.avi"}, {}, {{0, 2}, {0, 7}}, 0, "Open(/v/a.avi) Play StepFrame", 1, "/v/a.avi", 1},
    {"FrameWithoutAFileDoesNothing", {}, {}, {{0, 7}}, 0, "", 0, "", 0},
    {"EndOfPlaybackReturnsToIdle", {"/v/a.avi"}, {}, {{0, 2}, {1, 65}}, 2, "Open(/v/a.avi) Play Stop", 0, "", 0},
    {"EndOfARecordingCutWhilePlayingSaysWhereItEnds", {"/v/a.avi"}, {}, {{0, 2}, {1, 65}}, 2,
     "Open(/v/a.avi) Play Stop", 0,
     "/v/a.avi was cut short while it played (by the recorder or another program): it now ends at 1:02:34.", 0,
     3'754'999},
    {"EndFromAReplacedEngineIsIgnored", {"/v/a.avi", "/v/b.avi"}, {}, {{0, 2}, {0, 2}, {1, 65}}, 2,
     "Open(/v/a.avi) Play Stop Open(/v/b.avi) Play", 1, "/v/b.avi", 1},
    {"EndOfTheCurrentEngineAfterAReplacement", {"/v/a.avi", "/v/b.avi"}, {}, {{0, 2}, {0, 2}, {1, 65}}, 3,
     "Open(/v/a.avi) Play Stop Open(/v/b.avi) Play Stop", 0, "", 0},
};

class PanelCommands : public PanelTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PanelCommands, EngineCallsAndWhatTheUserSees) {
  const CommandCase& c = GetParam();
  for (const char* a : c.answers) dialogs.openFiles.push_back(QString::fromUtf8(a));
  for (bool r : c.openResults) script->openResults.push_back(r);
  script->cutEndsAtMs = c.cutEndsAtMs;
  for (const auto& [where, cmd] : c.steps) {
    if (where == 0) Run({{kCtrl, cmd}});
    else Run({{kPanel, cmd, cmd == 65 ? c.endFrom : 0}});
  }
  EXPECT_EQ(script->Joined(), c.calls);
  EXPECT_EQ(PlayImage(), c.playImage);
  EXPECT_EQ(Label(), QString::fromUtf8(c.label));
  EXPECT_EQ(panel->m_playWind.m_bHasMedia, c.hasMedia);
  EXPECT_LE(script->alive, 1) << "the panel holds at most one engine";
}

INSTANTIATE_TEST_SUITE_P(Table, PanelCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(PanelTest, ListButtonHidesAndShowsThePlaylist) {
  const QRect full = panel->rect();
  Run({{kCtrl, 1}});
  EXPECT_EQ(panel->LayoutMode(), 2);
  EXPECT_EQ(panel->m_ctrlWind.geometry(), QRect(0, full.height() - 80, full.width(), 80));
  EXPECT_EQ(panel->m_statusBar.geometry().width(), full.width());
  EXPECT_TRUE(panel->m_listWind.geometry().isEmpty());
  EXPECT_EQ(panel->m_ctrlWind.m_btnList.m_nCurImage, 1);
  Run({{kCtrl, 1}});
  EXPECT_EQ(panel->m_listWind.geometry(), QRect(full.width() - 245, 0, 245, full.height()));
  EXPECT_EQ(panel->m_ctrlWind.m_btnList.m_nCurImage, 0);
}

// Mute is the sound server's mute switch: the level stays on the slider and on
// the sink, with or without a file.
TEST_F(PanelTest, MuteIsTheSinksSwitchAndKeepsTheLevel) {
  EXPECT_EQ(panel->m_ctrlWind.GetVolume(), 40000) << "the slider starts at the master volume";
  Run({{kCtrl, 8}});
  EXPECT_EQ(panel->m_ctrlWind.m_btnVolume.m_nCurImage, 1);
  EXPECT_EQ(sinkMuted, 1);
  EXPECT_EQ(panel->m_ctrlWind.GetVolume(), 40000);
  Run({{kCtrl, 8}});
  EXPECT_EQ(panel->m_ctrlWind.m_btnVolume.m_nCurImage, 0);
  EXPECT_EQ(sinkMuted, 0);
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}, {kCtrl, 3}, {kCtrl, 8}});
  EXPECT_EQ(sinkMuted, 1) << "also after a stop";
  EXPECT_TRUE(masterSets.empty()) << "the level is never touched by mute";
  EXPECT_EQ(master, 40000u);
}

// What the player leaves behind when it quits: the mute state it found,
// unless someone else changed the switch after the player did.
TEST(PanelMute, QuitLeavesTheSwitchAsFoundUnlessChangedElsewhere) {
  struct Case {
    const char* name;
    int atStart;      // the sink's switch when the player starts
    int presses;      // of the mute button
    int changedTo;    // by another program afterwards; -1 not changed
    int leftAtQuit;
  } cases[] = {
      {"MutedByThePlayerIsUnmuted", 0, 1, -1, 0},
      {"MutedTwiceIsLeftOn", 0, 2, -1, 0},
      {"MutedAtStartAndUnmutedByThePlayerIsMutedAgain", 1, 1, -1, 1},
      {"MutedAtStartAndLeftAlone", 1, 0, -1, 1},
      {"UnmutedElsewhereAfterThePlayerMutedStaysUnmuted", 0, 1, 0, 0},
      {"MutedElsewhereWithoutThePlayerStaysMuted", 0, 0, 1, 1},
      {"MutedElsewhereAfterThePlayerUnmutedStaysMuted", 1, 1, 1, 1},
  };
  UseShippedPictures();
  for (const Case& c : cases) {
    int sink = c.atStart;
    PanelServices services;
    services.makeEngine = FakeEngines(std::make_shared<EngineScript>());
    services.getMasterVolume = [] { return 30000u; };
    services.setMasterVolume = [](uint32_t) { return true; };
    services.getMasterMute = [&] { return sink; };
    services.setMasterMute = [&](bool m) {
      sink = m ? 1 : 0;
      return true;
    };
    {
      CMainDlg panel(nullptr, services);
      panel.SetLanguage(&English());
      panel.resize(902, 568);
      panel.OnInitDialog();
      EXPECT_EQ(panel.m_ctrlWind.m_btnVolume.m_nCurImage, c.atStart) << c.name << ": the button shows the switch";
      for (int i = 0; i < c.presses; ++i) {
        skin::PostMessage(&panel.m_ctrlWind, skin::WM_COMMAND, CCtrlWind::kCmdVolume, 0);
        Pump();
      }
      if (c.changedTo >= 0) sink = c.changedTo;
    }
    EXPECT_EQ(sink, c.leftAtQuit) << c.name;
  }
}

TEST_F(PanelTest, VolumeSliderSetsTheSystemVolumeAndEndsAMute) {
  panel->m_ctrlWind.SetVolume(12345);
  Run({{kCtrl, 9}});
  EXPECT_EQ(masterSets, (std::vector<int>{12345}));
  Run({{kCtrl, 8}});
  panel->m_ctrlWind.SetVolume(20000);
  Run({{kCtrl, 9}});
  EXPECT_EQ(masterSets, (std::vector<int>{12345, 20000}));
  EXPECT_EQ(sinkMuted, 0);
  EXPECT_EQ(panel->m_ctrlWind.m_btnVolume.m_nCurImage, 0);
}

// Playing or paused (the engine shows the target's picture and holds there),
// the slider and the keys seek; with no file open they do nothing.
TEST_F(PanelTest, SeekSliderAndKeysSeekPlayingAndPaused) {
  panel->m_ctrlWind.m_progSeek.SetRange(60000);
  panel->m_ctrlWind.m_progSeek.SetPos(20000);
  Run({{kCtrl, 10}});
  EXPECT_EQ(script->Joined(), "");
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  panel->m_ctrlWind.m_progSeek.SetRange(60000);
  panel->m_ctrlWind.m_progSeek.SetPos(30000);
  Run({{kCtrl, 10}, {kCtrl, 5}});
  panel->m_ctrlWind.m_progSeek.SetPos(45000);
  Run({{kCtrl, 10}});
  script->position = 45000;
  QTest::qWait(1600);  // past the time key seeks count from the last one
  panel->OnKey(Qt::Key_Left, Qt::NoModifier);
  EXPECT_EQ(script->Joined(), "Open(/v/a.avi) Play Seek(30000) Pause Seek(45000) Seek(40000)");
}

// A drag of the slider seeks as it goes, to the latest place only, at most
// every 40 ms: pictures follow the thumb, and none queue up behind it.
TEST_F(PanelTest, DraggingTheSliderSeeksAsItGoes) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  Run({{kCtrl, 5}});  // paused
  skin::CMProgress& seek = panel->m_ctrlWind.m_progSeek;
  seek.SetRange(60000);
  script->calls.clear();
  const int y = seek.height() / 2;
  auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPointF at(x, y);
    QMouseEvent e(type, at, seek.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&seek, &e);
  };
  send(QEvent::MouseButtonPress, seek.width() / 4, Qt::LeftButton);
  for (int i = 1; i <= 20; ++i) send(QEvent::MouseMove, seek.width() / 4 + i * 5, Qt::LeftButton);
  const int dragged = seek.GetPos();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !script->calls.empty(); }, 2000)) << "no seek while dragging";
  QTest::qWait(200);
  EXPECT_EQ(script->Joined(), "Seek(" + std::to_string(dragged) + ")") << "the latest place, once";
  send(QEvent::MouseMove, seek.width() / 2, Qt::LeftButton);
  const int later = seek.GetPos();
  EXPECT_TRUE(QTest::qWaitFor([&] { return script->calls.size() == 2; }, 2000));
  EXPECT_EQ(script->calls.back(), "Seek(" + std::to_string(later) + ")");
  send(QEvent::MouseButtonRelease, seek.width() / 2, Qt::NoButton);
  Pump();
  EXPECT_EQ(script->calls.back(), "Seek(" + std::to_string(later) + ")");
}

// A click on the slider while the previous seek is still landing (the engine
// refuses it for that moment) is not lost: the panel tries it again.
TEST_F(PanelTest, SeekSliderClickRefusedWhileTheLastSeekLandsIsTriedAgain) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  script->calls.clear();
  script->seekResults = {false, false};
  panel->m_ctrlWind.m_progSeek.SetRange(60000);
  panel->m_ctrlWind.m_progSeek.SetPos(3000);
  Run({{kCtrl, 10}});
  QElapsedTimer waited;
  waited.start();
  while (script->calls.size() < 3 && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(script->Joined(), "Seek(3000) Seek(3000) Seek(3000)");
}

TEST_F(PanelTest, ConverterStartsBesideThePlayerWithTheLanguageNumber) {
  Run({{kCtrl, 11}});
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (QStringList{QStringLiteral("/opt/zp/trelkin"), QStringLiteral("1033")}));
}

struct SnapshotCase {
  const char* name;
  int how;  // 0 open dialog, 1 command line, 2 drop, 3 playlist
  const char* expected;
};

class PanelSnapshots : public PanelTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(PanelSnapshots, GoBesideTheFileNamedByTheLocalTime) {
  switch (GetParam().how) {
    case 0:
      dialogs.openFiles.push_back(QStringLiteral("/v/open/a.avi"));
      Run({{kCtrl, 2}});
      break;
    case 1:
      panel->OpenFromCommandLine("/v/cmd/a.avi");
      break;
    case 2:
      panel->m_playWind.DropFiles({QStringLiteral("/v/drop/a.mp4")});
      Pump();
      break;
    default:
      panel->m_listWind.m_strFolder = QStringLiteral("/v/list/");
      panel->m_listWind.m_strItemName = QStringLiteral("a.avi");
      Run({{kPanel, 19}});
      break;
  }
  Run({{kStatus, 34}});
  ASSERT_FALSE(script->calls.empty());
  EXPECT_EQ(script->calls.back(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PanelSnapshots,
                         ::testing::Values(SnapshotCase{"OpenDialog", 0, "Snapshot(/v/open/2015_11_5-9_3_7.jpg)"},
                                           SnapshotCase{"CommandLine", 1, "Snapshot(/v/cmd/2015_11_5-9_3_7.jpg)"},
                                           SnapshotCase{"Drop", 2, "Snapshot(/v/drop/2015_11_5-9_3_7.jpg)"},
                                           SnapshotCase{"Playlist", 3, "Snapshot(/v/list/2015_11_5-9_3_7.jpg)"}),
                         [](const auto& i) { return std::string(i.param.name); });

// After S the status bar says which file was written, or why none was, in
// the player's language; the file's line comes back afterwards.
TEST_F(PanelTest, SnapshotSaysWhereItWentOrWhyNot) {
  struct Case {
    bool written;
    int err;
    const char* said;
  } cases[] = {
      {true, 0, "Saved 2015_11_5-9_3_7.jpg"},
      {false, EROFS, "No snapshot: the folder /v/cmd/ is read-only"},
      {false, EACCES, "No snapshot: the folder /v/cmd/ is read-only"},
      {false, ENOSPC, "No snapshot: the disk is full (/v/cmd/)"},
      {false, 0, "No snapshot: there is no picture yet"},
  };
  panel->OpenFromCommandLine("/v/cmd/a.avi");
  for (const Case& c : cases) {
    script->snapshotWritten = c.written;
    script->snapshotErrno = c.err;
    Run({{kStatus, 34}});
    EXPECT_EQ(Label(), QString::fromUtf8(c.said));
  }
  panel->m_statusBar.ShowMessage(QStringLiteral("x"), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Label() == QStringLiteral("/v/cmd/a.avi"); }, 2000)) << Label().toStdString();
}

// I and O mark the clip on the seek bar; a mark on the wrong side of the
// other starts a new clip; Ctrl+E without marks says what to do; another
// file drops the marks.
TEST_F(PanelTest, ClipMarksShowOnTheSeekBar) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  skin::CMProgress& seek = panel->m_ctrlWind.m_progSeek;
  panel->OnKey(Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(Label(), QStringLiteral("Mark the clip's start with I and its end with O, then press Ctrl+E"));
  struct MarkStep {
    int key;
    uint32_t at;
    int64_t in, out;
    const char* said;
  } marks[] = {
      {Qt::Key_I, 12000, 12000, -1, "Clip from 0:12 to 1:00 (Ctrl+E exports it)"},
      {Qt::Key_O, 30000, 12000, 30000, "Clip from 0:12 to 0:30 (Ctrl+E exports it)"},
      {Qt::Key_I, 35000, 35000, -1, "Clip from 0:35 to 1:00 (Ctrl+E exports it)"},
      {Qt::Key_O, 20000, -1, 20000, "Clip from 0:00 to 0:20 (Ctrl+E exports it)"},
      {Qt::Key_I, 5000, 5000, 20000, "Clip from 0:05 to 0:20 (Ctrl+E exports it)"},
  };
  for (const MarkStep& st : marks) {
    script->position = st.at;
    panel->OnKey(st.key, Qt::NoModifier);
    EXPECT_EQ(panel->MarkIn(), st.in);
    EXPECT_EQ(panel->MarkOut(), st.out);
    EXPECT_EQ(seek.m_nMarkIn, st.in);
    EXPECT_EQ(seek.m_nMarkOut, st.out);
    EXPECT_EQ(Label(), QString::fromUtf8(st.said));
  }
  dialogs.openFiles.push_back(QStringLiteral("/v/b.avi"));
  Run({{kCtrl, 2}});
  EXPECT_EQ(panel->MarkIn(), -1);
  EXPECT_EQ(seek.m_nMarkOut, -1);
}

TEST_F(PanelTest, FullScreenOnlyWhileAFileIsOpen) {
  Run({{kStatus, 33}});
  EXPECT_EQ(panel->m_playWind.m_bFullScreen, 0);
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}, {kStatus, 33}});
  EXPECT_EQ(panel->m_playWind.m_bFullScreen, 1);
  EXPECT_TRUE(panel->m_playWind.isWindow());
  Run({{kStatus, 33}});
  EXPECT_EQ(panel->m_playWind.m_bFullScreen, 0);
  EXPECT_EQ(panel->m_playWind.parentWidget(), panel.get());
}

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* calls;  // after "Open(/v/a.avi) Play"
};

class PanelKeys : public PanelTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PanelKeys, ActLikeTheirButtons) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  script->calls.clear();
  panel->OnKey(GetParam().key, GetParam().modifiers);
  Pump();
  EXPECT_EQ(script->Joined(), GetParam().calls);
}

// The stand-in plays at 12 s of 60 s.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelKeys,
    ::testing::Values(KeyCase{"SpacePauses", Qt::Key_Space, Qt::NoModifier, "Pause"},
                      KeyCase{"RightSeeksForward", Qt::Key_Right, Qt::NoModifier, "Seek(17000)"},
                      KeyCase{"LeftSeeksBack", Qt::Key_Left, Qt::NoModifier, "Seek(7000)"},
                      KeyCase{"PeriodStepsAFrame", Qt::Key_Period, Qt::NoModifier, "StepFrame"},
                      KeyCase{"LeftBracketIsSlower", Qt::Key_BracketLeft, Qt::NoModifier, "SetSpeed(2)"},
                      KeyCase{"RightBracketIsFaster", Qt::Key_BracketRight, Qt::NoModifier, "SetSpeed(3)"},
                      KeyCase{"SnapshotKey", Qt::Key_S, Qt::NoModifier, "Snapshot(/v/2015_11_5-9_3_7.jpg)"},
                      KeyCase{"OtherKeysDoNothing", Qt::Key_X, Qt::NoModifier, ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(PanelTest, KeySeeksAddUpWhileTheFirstIsLanding) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  script->calls.clear();
  // The position still reads 12 s: the second press counts from the first's target.
  panel->OnKey(Qt::Key_Right, Qt::NoModifier);
  panel->OnKey(Qt::Key_Right, Qt::NoModifier);
  // Never past the last second of the file, never before its start.
  script->duration = 24000;
  panel->OnKey(Qt::Key_Right, Qt::NoModifier);
  EXPECT_EQ(script->Joined(), "Seek(17000) Seek(22000) Seek(23000)");
}

TEST_F(PanelTest, SpeedKeysStopAtTheEnds) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  for (int i = 0; i < 4; ++i) panel->OnKey(Qt::Key_BracketRight, Qt::NoModifier);
  EXPECT_EQ(panel->SpeedIndex(), 4);
  EXPECT_EQ(Label(), QStringLiteral("X4    /v/a.avi"));
  for (int i = 0; i < 6; ++i) panel->OnKey(Qt::Key_BracketLeft, Qt::NoModifier);
  EXPECT_EQ(panel->SpeedIndex(), 1);
  EXPECT_EQ(Label(), QStringLiteral("X0.25     /v/a.avi"));
}

TEST_F(PanelTest, VolumeKeysStepFivePercentAndEndAMute) {
  panel->OnKey(Qt::Key_Up, Qt::NoModifier);
  EXPECT_EQ(panel->m_ctrlWind.GetVolume(), 40000 + 3276);
  Run({{kCtrl, 8}});
  ASSERT_EQ(sinkMuted, 1);
  panel->OnKey(Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(panel->m_ctrlWind.m_btnVolume.m_nCurImage, 0);
  EXPECT_EQ(sinkMuted, 0) << "turning the volume is heard";
  EXPECT_EQ(panel->m_ctrlWind.GetVolume(), 40000);
  for (int i = 0; i < 30; ++i) panel->OnKey(Qt::Key_Up, Qt::NoModifier);
  EXPECT_EQ(panel->m_ctrlWind.GetVolume(), 65535);
  EXPECT_EQ(masterSets.back(), 65535);
}

// Ctrl+G: a time the file holds is gone to through the engine's seek; one it
// does not hold, or no time at all, is explained and changes nothing.
TEST_F(PanelTest, GoToTimeSeeksOnlyToATimeTheFileHolds) {
  panel->OnKey(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(goToShown, 0) << "nothing to go to without a file";
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  script->calls.clear();
  goToTyped = {QStringLiteral("2:00"), QStringLiteral("half past"), QStringLiteral("+0:45")};
  panel->OnKey(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(goToShown, 1);
  EXPECT_EQ(goToAnswers, (QStringList{QStringLiteral("2:00 is not in this file (it holds 0:00 - 1:00)."),
                                      QStringLiteral("\"half past\" is not a time. Type 14:32:05, 41:17 or +41:17."),
                                      QString()}));
  EXPECT_EQ(script->Joined(), "Seek(45000)") << "only the time the file holds";
  EXPECT_EQ(panel->m_ctrlWind.m_progSeek.GetPos(), 45000);
}

// A camera time of day goes through the engine's camera clock.
TEST_F(PanelTest, GoToCameraTimeAsksTheEnginesClock) {
  struct Clock : ICameraClock {
    std::optional<Span> GetSpan() override { return Span{52300000, 52360000}; }  // 14:31:40 to 14:32:40
    std::optional<int64_t> PositionOf(int64_t cameraMs) override { return cameraMs - 52300000; }
  } clock;
  script->pClock = &clock;
  dialogs.openFiles.push_back(QStringLiteral("/v/cam.avi"));
  Run({{kCtrl, 2}});
  script->calls.clear();
  goToTyped = {QStringLiteral("14:32:05"), QStringLiteral("14:40:00")};
  panel->OnKey(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(goToAnswers, (QStringList{QString(), QStringLiteral("14:40:00 is not in this file (it holds "
                                                                "14:31:40 - 14:32:40).")}));
  EXPECT_EQ(script->Joined(), "Seek(25000)");
}

TEST_F(PanelTest, CtrlQAsksToQuit) {
  bool quit = false;
  QObject::connect(panel.get(), &CMainDlg::QuitRequested, [&] { quit = true; });
  EXPECT_TRUE(panel->OnKey(Qt::Key_Q, Qt::ControlModifier));
  EXPECT_TRUE(quit);
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST_F(PanelTest, PollingMovesTheSeekSliderWithPlayback) {
  skin::CMProgress& seek = panel->m_ctrlWind.m_progSeek;
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  EXPECT_TRUE(WaitFor([&] { return seek.GetRange() == 60000 && seek.GetPos() == 12000; }));
  // Five hours or longer: the range stays as it was, the position still follows.
  script->duration = 18000000;
  script->position = 30000;
  EXPECT_TRUE(WaitFor([&] { return seek.GetPos() == 30000; }));
  EXPECT_EQ(seek.GetRange(), 60000);
  // Stopped: back to the start, the range kept.
  Run({{kCtrl, 3}});
  EXPECT_TRUE(WaitFor([&] { return seek.GetPos() == 0; }));
  EXPECT_EQ(seek.GetRange(), 60000);
}

// A long recording opened from a share: its total is marked as an estimate
// until its index is complete, and a seek waiting for the index says how far
// it has got in the status bar, the file's line back once it has landed.
TEST_F(PanelTest, AnIndexAtWorkShowsInTheTotalAndTheStatusBar) {
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  script->estimated = true;
  Run({{kCtrl, 2}});
  const auto total = [&] { return panel->m_ctrlWind.m_lblTotal.GetWindowText(); };
  EXPECT_TRUE(WaitFor([&] { return total() == QStringLiteral("~1:00"); })) << total().toStdString();
  const QString line = Label();
  script->indexWait = 45;
  EXPECT_TRUE(WaitFor([&] { return Label().contains(QStringLiteral("45 %")); })) << Label().toStdString();
  script->indexWait = -1;
  script->estimated = false;
  EXPECT_TRUE(WaitFor([&] { return Label() == line; })) << Label().toStdString();
  EXPECT_TRUE(WaitFor([&] { return total() == QStringLiteral("1:00"); })) << total().toStdString();
}

// The polling thread reports the position through the event queue: a report
// queued before a click on the slider is shown after the click, and must not
// take the place of where the user clicked (it seeked back to where playback
// had been, or past the end of a short file).
TEST_F(PanelTest, SeekSliderClickGoesWhereClickedWhateverPositionReportIsQueued) {
  skin::CMProgress& seek = panel->m_ctrlWind.m_progSeek;
  dialogs.openFiles.push_back(QStringLiteral("/v/a.avi"));
  Run({{kCtrl, 2}});
  ASSERT_TRUE(WaitFor([&] { return seek.GetRange() == 60000 && seek.GetPos() == 12000; }));
  script->calls.clear();
  for (const double share : {0.75, 0.05}) {
    // Two polls' time without looking at the event queue: a report waits there.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * CMainDlg::kPollIntervalMs + 100));
    const QPoint at(static_cast<int>(share * seek.width()), seek.height() / 2);
    QTest::mouseClick(&seek, Qt::LeftButton, Qt::NoModifier, at);
    const int clicked = seek.GetPos();
    ASSERT_GT(std::abs(clicked - 12000), 2000);
    script->calls.clear();
    Pump();
    EXPECT_EQ(script->Joined(), "Seek(" + std::to_string(clicked) + ")") << share;
  }
}

}  // namespace
