// The player on a real display (the test command starts a virtual one and a
// sound server): the program as a user starts it from a terminal, and a tour
// of every control in a real window with the real engine, checked on the
// pixels the display shows. Screenshots of each state land in
// build/tests/app_e2e/ for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/app/program/QuonPlayerDlg.h"
#include "player/lang/LangConfig.h"
#include "player/output/Volume.h"
#include "skin/Assets.h"

namespace {

constexpr int kWaitMs = 20000;  // generous: the machine may be busy

bool HaveDisplay() { return qEnvironmentVariableIsSet("DISPLAY"); }

class DisplayApp : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!HaveDisplay()) return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "app_e2e_tests";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new DisplayApp);

bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(20);
  }
  return true;
}

struct ProgramRun {
  int status = -1;
  QString out, err;
};

// Runs a helper program to its end (at most a minute). Not through QProcess:
// its child shares this process's memory until it starts the program, which
// the thread checker cannot follow once threads are running here (the sound
// server's, the engine's); afterwards it sees races in correct hand-offs and
// stops at the next new thread. posix_spawn's child runs only C library code.
ProgramRun RunProgram(const QString& program, const QStringList& args) {
  std::vector<std::string> strings{program.toStdString()};
  for (const QString& a : args) strings.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  QByteArray text[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  QElapsedTimer t;
  t.start();
  while (spawned == 0 && (fds[0].fd >= 0 || fds[1].fd >= 0) && t.elapsed() < 60000) {
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        text[i].append(buf, n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  const bool ended = fds[0].fd < 0 && fds[1].fd < 0;
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (spawned != 0) return {};
  if (!ended) kill(pid, SIGKILL);  // out of time
  int status = 0;
  waitpid(pid, &status, 0);
  const int code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return {code, QString::fromUtf8(text[0]), QString::fromUtf8(text[1])};
}

// A 20 s camera recording of a moving test pattern with sound, in a folder of its own.
QString MakeRecording(const QTemporaryDir& dir, const QString& name, int seconds) {
  const QString path = dir.filePath(name);
  const ProgramRun r = RunProgram(QStringLiteral(MV_BIN_DIR "/recwrite"),
                           {QStringLiteral("--synthetic"), QStringLiteral("--seconds"), QString::number(seconds),
                            QStringLiteral("--size"), QStringLiteral("640x360"), QStringLiteral("--out"), path});
  return r.status == 0 ? path : QString();
}

// What the display shows in a rectangle of the screen.
QImage Grab(const QRect& global) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, global.x(), global.y(), global.width(), global.height()).toImage().convertToFormat(
      QImage::Format_RGB32);
}

// The share of pixels that are not (nearly) black.
double LitShare(const QImage& image) {
  int lit = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (qGray(image.pixel(x, y)) > 24) ++lit;
  return lit / (((image.width() + 1) / 2.0) * ((image.height() + 1) / 2.0));
}

TEST(PlayerProgram, CommandLine) {
  const QString morvane = QStringLiteral(MV_BIN_DIR "/morvane");
  ProgramRun r = RunProgram(morvane, {QStringLiteral("--help")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: morvane"))) << r.out.toStdString();
  r = RunProgram(morvane, {QStringLiteral("--fullscreen")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("unknown option: --fullscreen"))) << r.err.toStdString();
  r = RunProgram(morvane, {QStringLiteral("a.avi"), QStringLiteral("b.avi")});
  EXPECT_EQ(r.status, 2);
}

// The program as the benchmarks and a terminal start it: FILE plays at once, Ctrl+Q quits.
TEST(PlayerProgram, PlaysItsFileAndQuitsOnCtrlQ) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs an X display: run the tests through ./project.sh test";
  QTemporaryDir dir;
  const QString rec = MakeRecording(dir, QStringLiteral("cam 1.avi"), 20);
  ASSERT_FALSE(rec.isEmpty());
  QProcess player;
  player.start(QStringLiteral(MV_BIN_DIR "/morvane"), {rec});
  ASSERT_TRUE(player.waitForStarted(10000));
  QString window;
  ASSERT_TRUE(WaitFor([&] {
    const ProgramRun r = RunProgram(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(player.processId())});
    window = r.out.section(QLatin1Char('\n'), 0, 0).trimmed();
    return !window.isEmpty();
  })) << "no window shown";
  const ProgramRun geo = RunProgram(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
  const QRegularExpressionMatch pos = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)")).match(geo.out);
  ASSERT_TRUE(pos.hasMatch()) << geo.out.toStdString();
  // The video window's middle: under the status bar, left of the playlist.
  const QRect video(pos.captured(1).toInt() + 100, pos.captured(2).toInt() + 120, 400, 250);
  QImage before;
  ASSERT_TRUE(WaitFor([&] { before = Grab(video); return LitShare(before) > 0.5; })) << "no picture shown";
  EXPECT_TRUE(WaitFor([&] { return Grab(video) != before; })) << "the picture does not move";
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
  EXPECT_TRUE(player.waitForFinished(10000)) << "Ctrl+Q did not end the program";
  EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
  if (player.state() != QProcess::NotRunning) player.kill();
  player.waitForFinished(5000);
}

// One window, every control, as a user goes through them.
class PlayerTour : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "needs an X display: run the tests through ./project.sh test";
    skin::SetAssetRoot(QStringLiteral(MV_BIN_DIR));
    for (const char* name : {"0404.ini", "0409.ini", "0419.ini", "currentcfg.ini"})
      QFile::copy(QStringLiteral(MV_BIN_DIR "/langconfig/") + name, m_langDir.filePath(QString::fromLatin1(name)));
    m_shots = QDir(QStringLiteral(MV_TEST_BIN_DIR "/app_e2e"));
    m_shots.mkpath(QStringLiteral("."));
    m_volume = GetMasterVolume();
  }
  void TearDown() override {
    m_frame.reset();
    if (m_volume != kVolumeReadErrorValue) SetMasterVolume(m_volume);
  }
  static constexpr uint32_t kVolumeReadErrorValue = output::kVolumeReadError;

  void Start(const QString& file) {
    m_lang = std::make_unique<CLangConfig>(m_langDir.path().toStdString(), 0x0409);
    m_frame = std::make_unique<CQuonPlayerDlg>(*m_lang, QStringList{file}, file.toStdString());
    ASSERT_TRUE(m_frame->OnInitDialog());
    m_frame->move(40, 40);
    m_frame->show();
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
  }
  CMainDlg& Panel() { return m_frame->m_panel; }
  QRect VideoRect() {
    CPlayWind& v = Panel().m_playWind;
    return QRect(v.mapToGlobal(QPoint(0, 0)), v.size());
  }
  QImage Video() { return Grab(VideoRect()); }
  void Shot(const char* name) {
    QCoreApplication::processEvents();
    Grab(m_frame->geometry()).save(m_shots.filePath(QString::fromLatin1(name) + ".png"));
  }
  bool Changing() {
    const QImage a = Video();
    return WaitFor([&] { return Video() != a; });
  }
  // Nothing moves: the same picture over two whole seconds. Pictures already
  // handed to the renderer may still come out after the pause, later still on
  // a busy machine, so it is the picture that settles that counts.
  bool Still() {
    return WaitFor([&] {
      const QImage a = Video();
      QTest::qWait(1000);
      if (Video() != a) return false;
      QTest::qWait(1000);
      return Video() == a;
    });
  }
  // -1 without an engine (the file ended or was stopped).
  int64_t Position() { return Panel().Engine() ? int64_t{Panel().Engine()->GetPosition()} : -1; }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(m_frame.get(), static_cast<Qt::Key>(key), mods);
    QCoreApplication::processEvents();
  }
  void ClickSeekAt(double share) {
    skin::CMProgress& seek = Panel().m_ctrlWind.m_progSeek;
    const QPoint p(static_cast<int>(8 + share * (seek.width() - 16)), seek.height() / 2);
    QTest::mouseClick(&seek, Qt::LeftButton, Qt::NoModifier, p);
    QCoreApplication::processEvents();
  }
  QString Label() { return Panel().m_statusBar.GetLabelText(); }

  QTemporaryDir m_langDir;
  QTemporaryDir m_mediaDir;
  QDir m_shots;
  uint32_t m_volume = 0;
  std::unique_ptr<CLangConfig> m_lang;
  std::unique_ptr<CQuonPlayerDlg> m_frame;
};

TEST_F(PlayerTour, EveryControlOnARecording) {
  const QString rec = MakeRecording(m_mediaDir, QStringLiteral("cam01.avi"), 30);
  ASSERT_FALSE(rec.isEmpty());
  Start(rec);
  CMainDlg& panel = Panel();

  // Playing from the command line: pictures move in the video window.
  ASSERT_TRUE(WaitFor([&] { return LitShare(Video()) > 0.5; })) << "no picture";
  EXPECT_TRUE(Changing());
  EXPECT_EQ(Label(), rec);
  Shot("01-playing");

  // Pause stops the pictures; play moves them again.
  Key(Qt::Key_Space);
  EXPECT_EQ(panel.m_ctrlWind.m_btnPlay.m_nCurImage, 0);
  EXPECT_TRUE(Still()) << "pictures change while paused";
  Shot("02-paused");
  Key(Qt::Key_Space);
  EXPECT_EQ(panel.m_ctrlWind.m_btnPlay.m_nCurImage, 1);
  EXPECT_TRUE(Changing()) << "no pictures after resuming";

  // Seek with the slider to three quarters, then back 5 s with the key.
  ASSERT_TRUE(WaitFor([&] { return panel.m_ctrlWind.m_progSeek.GetRange() > 25000; }));
  ClickSeekAt(0.75);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 21000 && Position() < 26000; })) << Position();
  Shot("03-sought-with-slider");
  const int64_t beforeKey = Position();
  Key(Qt::Key_Left);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 0 && Position() < beforeKey - 3000; })) << Position();
  Key(Qt::Key_Right);
  EXPECT_TRUE(WaitFor([&] { return Position() >= beforeKey - 1500; })) << Position();
  EXPECT_TRUE(Changing());
  // Back near the start, so the rest of the tour has the file to play.
  ClickSeekAt(0.05);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 0 && Position() < 5000; })) << Position();

  // Speed: the fast button, then back to normal with the key.
  QTest::mouseClick(&panel.m_ctrlWind.m_btnFast, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(WaitFor([&] { return Label() == QStringLiteral("X2    ") + rec; })) << Label().toStdString();
  Shot("04-speed-x2");
  Key(Qt::Key_BracketLeft);
  EXPECT_EQ(Label(), rec) << Label().toStdString();

  // Snapshot: a JPEG named by the local time beside the file.
  const QDateTime asked = QDateTime::currentDateTime();
  Key(Qt::Key_S);
  QStringList jpegs;
  EXPECT_TRUE(WaitFor([&] {
    jpegs = QDir(m_mediaDir.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    return !jpegs.isEmpty();
  })) << "no snapshot";
  if (!jpegs.isEmpty()) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{4})_(\\d{1,2})_(\\d{1,2})-(\\d{1,2})_(\\d{1,2})_(\\d{1,2})\\.jpg$"))
            .match(jpegs[0]);
    ASSERT_TRUE(m.hasMatch()) << jpegs[0].toStdString();
    const QDateTime named(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                          QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
    EXPECT_LE(std::abs(named.secsTo(asked)), 5);
    QImage shot;
    EXPECT_TRUE(WaitFor([&] { return shot.load(m_mediaDir.filePath(jpegs[0])) && shot.width() == 640; }));
    EXPECT_EQ(shot.size(), QSize(640, 360));
  }

  // Mute and back: the system's volume follows.
  const int volume = panel.m_ctrlWind.GetVolume();
  Key(Qt::Key_M);
  EXPECT_EQ(panel.m_ctrlWind.m_btnVolume.m_nCurImage, 1);
  EXPECT_EQ(panel.m_ctrlWind.GetVolume(), 0);
  if (m_volume != output::kVolumeReadError) {
    EXPECT_EQ(GetMasterVolume(), 0u);
  }
  Shot("05-muted");
  Key(Qt::Key_M);
  EXPECT_EQ(panel.m_ctrlWind.GetVolume(), volume);

  // Full screen and back.
  Key(Qt::Key_F);
  ASSERT_TRUE(WaitFor([&] { return panel.m_playWind.m_bFullScreen && panel.m_playWind.isVisible(); }));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(WaitFor([&] { return VideoRect() == screen; }));
  EXPECT_TRUE(Changing()) << "no pictures in full screen";
  Grab(screen).save(m_shots.filePath(QStringLiteral("06-full-screen.png")));
  QTest::keyClick(&panel.m_playWind, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !panel.m_playWind.m_bFullScreen; }));
  EXPECT_EQ(panel.m_playWind.parentWidget(), &panel);
  EXPECT_EQ(panel.m_playWind.geometry(), panel.m_rcVideo);
  EXPECT_TRUE(Changing()) << "no pictures back in the window";
  Shot("07-back-from-full-screen");

  // Stop: idle controls and a black video window.
  QTest::mouseClick(&panel.m_ctrlWind.m_btnStop, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return panel.Engine() == nullptr || !panel.Engine()->IsOpen(); }));
  EXPECT_EQ(Label(), QString());
  EXPECT_EQ(panel.m_ctrlWind.m_btnPlay.m_nCurImage, 0);
  EXPECT_TRUE(WaitFor([&] { return LitShare(Video()) < 0.01; })) << "the last picture stays after stop";
  Shot("08-stopped");

  // Play again starts the file from its start.
  Key(Qt::Key_Space);
  ASSERT_TRUE(WaitFor([&] { return panel.Engine() != nullptr && LitShare(Video()) > 0.5; }));
  EXPECT_TRUE(Changing());
  EXPECT_LT(Position(), 8000);
  EXPECT_EQ(Label(), rec);

  // The playlist hides and comes back; the bars span the freed width.
  QTest::mouseClick(&panel.m_ctrlWind.m_btnList, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return panel.m_ctrlWind.width() == panel.width(); }));
  EXPECT_EQ(panel.m_playWind.width(), panel.width());
  EXPECT_TRUE(Changing());
  Shot("09-playlist-hidden");
  QTest::mouseClick(&panel.m_ctrlWind.m_btnList, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return panel.m_ctrlWind.width() == panel.width() - 246; }));

  // The end of the file returns everything to idle.
  ClickSeekAt(0.93);
  EXPECT_TRUE(WaitFor([&] { return panel.Engine() == nullptr; }, 40000)) << "the end of the file was not noticed";
  EXPECT_EQ(Label(), QString());
  EXPECT_EQ(panel.m_ctrlWind.m_btnPlay.m_nCurImage, 0);
  EXPECT_EQ(panel.m_playWind.m_bHasMedia, 0);
  Shot("10-ended");
}

// Chinese and Russian names, given on the command line and dropped on the
// video: each file plays, the status bar shows its name as written, and a
// snapshot lands in that file's own folder.
TEST_F(PlayerTour, ChineseAndCyrillicNamesPlayAndTheirSnapshotsLandBesideThem) {
  const QString first = QStringLiteral("录像 камера/前门 вход.avi");
  const QString second = QStringLiteral("Камера 2/后门.avi");
  for (const QString& name : {first, second}) ASSERT_TRUE(QDir(m_mediaDir.path()).mkpath(QFileInfo(name).path()));
  const QString rec1 = MakeRecording(m_mediaDir, first, 30);
  const QString rec2 = MakeRecording(m_mediaDir, second, 30);
  ASSERT_FALSE(rec1.isEmpty());
  ASSERT_FALSE(rec2.isEmpty());

  auto snapshotLands = [&](const QString& rec) {
    const QDir folder = QFileInfo(rec).dir();
    Key(Qt::Key_S);
    QStringList jpegs;
    EXPECT_TRUE(WaitFor([&] {
      jpegs = folder.entryList({QStringLiteral("*.jpg")}, QDir::Files);
      return !jpegs.isEmpty();
    })) << "no snapshot in " << folder.path().toStdString();
    if (jpegs.isEmpty()) return;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}_\\d{1,2}_\\d{1,2}-\\d{1,2}_\\d{1,2}_\\d{1,2}\\.jpg$"))
                    .match(jpegs[0])
                    .hasMatch())
        << jpegs[0].toStdString();
    QImage shot;
    EXPECT_TRUE(WaitFor([&] { return shot.load(folder.filePath(jpegs[0])) && shot.width() == 640; }));
  };

  Start(rec1);
  ASSERT_TRUE(WaitFor([&] { return LitShare(Video()) > 0.5; })) << "no picture";
  EXPECT_EQ(Label(), rec1);
  EXPECT_TRUE(Changing());
  snapshotLands(rec1);

  Panel().m_playWind.DropFiles({rec2});
  EXPECT_TRUE(WaitFor([&] { return Label() == rec2; })) << Label().toStdString();
  EXPECT_TRUE(Changing());
  snapshotLands(rec2);
  EXPECT_EQ(QDir(m_mediaDir.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files), QStringList())
      << "a snapshot went to the wrong folder";
}

TEST_F(PlayerTour, AFileThatCannotBeOpenedIsExplainedAndThePlayerStaysUsable) {
  const QString text = m_mediaDir.filePath(QStringLiteral("notes.avi"));
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a video at all\n");
  f.close();
  Start(text);
  EXPECT_EQ(Label(), QStringLiteral("Cannot open %1: it is neither a camera recording nor a video file").arg(text));
  EXPECT_EQ(Panel().m_ctrlWind.m_btnPlay.m_nCurImage, 0);
  Shot("11-cannot-open");
  // Another file still plays.
  // Long enough that it is still playing when looked at on a busy machine.
  const QString rec = MakeRecording(m_mediaDir, QStringLiteral("cam02.avi"), 30);
  ASSERT_FALSE(rec.isEmpty());
  Panel().m_playWind.DropFiles({rec});
  // The drop reaches the panel as a queued command: wait for the file to open
  // before looking at the screen, which other tests' windows may share.
  EXPECT_TRUE(WaitFor([&] { return Label() == rec; })) << Label().toStdString();
  EXPECT_TRUE(WaitFor([&] { return LitShare(Video()) > 0.5; }));
}

}  // namespace
