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
#include <QMessageBox>
#include <QTest>
#include <QTimer>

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

#include "player/app/program/AboutDlg.h"
#include "player/app/program/QuonPlayerDlg.h"
#include "player/lang/LangConfig.h"
#include "player/output/Volume.h"
#include "skin/Assets.h"
#include "skin/Command.h"
#include "skin/Dialogs.h"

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
QString MakeRecording(const QTemporaryDir& dir, const QString& name, int seconds, const QStringList& more = {}) {
  const QString path = dir.filePath(name);
  const ProgramRun r = RunProgram(QStringLiteral(MV_BIN_DIR "/recwrite"),
                           QStringList{QStringLiteral("--synthetic"), QStringLiteral("--seconds"),
                                       QString::number(seconds), QStringLiteral("--size"), QStringLiteral("640x360"),
                                       QStringLiteral("--out"), path} +
                               more);
  return r.status == 0 ? path : QString();
}

// What the display shows of one of the program's windows: w's part of its
// top-level window, never the screen at large.
QImage GrabOf(QWidget* w) {
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
  return screen->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The same for a window of another process, by its window id.
QImage GrabWindowId(const QString& id, const QRect& local) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(static_cast<WId>(id.toULongLong()), local.x(), local.y(), local.width(), local.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The colour bars of the synthetic pattern (75 %), left to right; they scroll
// 4 samples a picture, so where they stand tells which picture is shown.
const QColor kBars[8] = {QColor(191, 191, 191), QColor(191, 191, 0), QColor(0, 191, 191), QColor(0, 191, 0),
                         QColor(191, 0, 191),   QColor(191, 0, 0),   QColor(0, 0, 191),   QColor(0, 0, 0)};
constexpr int kPatternWidth = 640;

int NearestBar(QColor c) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 8; ++i) {
    const int d = std::abs(c.red() - kBars[i].red()) + std::abs(c.green() - kBars[i].green()) +
                  std::abs(c.blue() - kBars[i].blue());
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Which picture of the pattern (counted modulo 160, the bars' period) the
// screen shows in picture (the whole picture's place in image).
int PatternFrame(const QImage& image, const QRect& picture) {
  const int y = picture.top() + picture.height() / 10;
  int bestShift = 0;
  int bestScore = -1;
  for (int shift = 0; shift < kPatternWidth; shift += 4) {
    int score = 0;
    for (int i = 0; i < 128; ++i) {
      const int u = (2 * i + 1) * kPatternWidth / 256;
      const int x = picture.left() + u * picture.width() / kPatternWidth;
      if (NearestBar(image.pixelColor(x, y)) == (u + shift) % kPatternWidth * 8 / kPatternWidth) ++score;
    }
    if (score > bestScore) {
      bestScore = score;
      bestShift = shift;
    }
  }
  return bestShift / 4;
}

// Distance between two picture numbers modulo the pattern's period.
int FrameDistance(int a, int b) {
  const int d = ((a - b) % 160 + 160) % 160;
  return std::min(d, 160 - d);
}

// Changes of bar along one row: about 8 for the whole picture, fewer zoomed.
int BarChanges(const QImage& image, int y, int x0, int x1) {
  int n = 0;
  int last = NearestBar(image.pixelColor(x0, y));
  int run = 0;
  for (int x = x0 + 1; x < x1; ++x) {
    const int bar = NearestBar(image.pixelColor(x, y));
    // A change counts once the new bar has held for a few pixels (not the
    // blend at the edge, not the bouncing box's own edge alone).
    if (bar != last) {
      if (++run >= 4) {
        ++n;
        last = bar;
        run = 0;
      }
    } else {
      run = 0;
    }
  }
  return n;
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
  const QRect video(100, 120, 400, 250);
  QImage before;
  ASSERT_TRUE(WaitFor([&] { before = GrabWindowId(window, video); return LitShare(before) > 0.5; }))
      << "no picture shown";
  EXPECT_TRUE(WaitFor([&] { return GrabWindowId(window, video) != before; })) << "the picture does not move";
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
  EXPECT_TRUE(player.waitForFinished(10000)) << "Ctrl+Q did not end the program";
  EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
  if (player.state() != QProcess::NotRunning) player.kill();
  player.waitForFinished(5000);
}

// The window the program with this process id shows, as xdotool names it.
QString WindowOf(qint64 pid) {
  QString window;
  WaitFor([&] {
    const ProgramRun r = RunProgram(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--pid"), QString::number(pid)});
    window = r.out.section(QLatin1Char('\n'), 0, 0).trimmed();
    return !window.isEmpty();
  });
  return window;
}

void KeyTo(const QString& window, const QString& key) {
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

bool Quit(QProcess& player, const QString& window) {
  KeyTo(window, QStringLiteral("ctrl+q"));
  const bool ended = player.waitForFinished(10000);
  if (!ended) {
    player.kill();
    player.waitForFinished(5000);
  }
  return ended && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

// Muted in the player and quit: the desktop's sound is as it was, at its level.
TEST(PlayerProgram, MuteIsGivenBackAtQuitWithTheLevelKept) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs an X display: run the tests through ./project.sh test";
  const uint32_t original = GetMasterVolume();
  const int originalMute = GetMasterMute();
  if (originalMute < 0) GTEST_SKIP() << "no sound server";
  ASSERT_TRUE(SetMasterVolume(40000));
  ASSERT_TRUE(SetMasterMute(false));
  QTemporaryDir dir;
  const QString rec = MakeRecording(dir, QStringLiteral("cam.avi"), 20);
  ASSERT_FALSE(rec.isEmpty());
  QProcess player;
  player.start(QStringLiteral(MV_BIN_DIR "/morvane"), {rec});
  ASSERT_TRUE(player.waitForStarted(10000));
  const QString window = WindowOf(player.processId());
  ASSERT_FALSE(window.isEmpty()) << "no window shown";
  KeyTo(window, QStringLiteral("m"));
  EXPECT_TRUE(WaitFor([] { return GetMasterMute() == 1; })) << "M does not mute the sink";
  EXPECT_EQ(GetMasterVolume(), 40000u) << "mute keeps the level";
  EXPECT_TRUE(Quit(player, window)) << player.readAllStandardError().toStdString();
  EXPECT_EQ(GetMasterMute(), 0) << "the desktop is left muted";
  EXPECT_EQ(GetMasterVolume(), 40000u);

  // Ended from outside (a logout, kill): the same.
  player.start(QStringLiteral(MV_BIN_DIR "/morvane"), {rec});
  ASSERT_TRUE(player.waitForStarted(10000));
  const QString second = WindowOf(player.processId());
  ASSERT_FALSE(second.isEmpty()) << "no window shown";
  KeyTo(second, QStringLiteral("m"));
  EXPECT_TRUE(WaitFor([] { return GetMasterMute() == 1; })) << "M does not mute the sink";
  player.terminate();
  EXPECT_TRUE(player.waitForFinished(10000));
  EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << "SIGTERM ends the player as a quit does";
  EXPECT_EQ(GetMasterMute(), 0) << "the desktop is left muted";
  if (player.state() != QProcess::NotRunning) player.kill();
  player.waitForFinished(5000);
  SetMasterVolume(original);
  SetMasterMute(originalMute == 1);
}

// A home where the settings folder cannot be made: the player starts all the same.
TEST(PlayerProgram, StartsWhenItsSettingsCannotBeWritten) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs an X display: run the tests through ./project.sh test";
  QDir().mkpath(QStringLiteral(MV_TEST_BIN_DIR "/app_e2e"));
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("config")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QProcess player;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  player.setProcessEnvironment(env);
  player.start(QStringLiteral(MV_BIN_DIR "/morvane"), {});
  ASSERT_TRUE(player.waitForStarted(10000));
  const QString window = WindowOf(player.processId());
  EXPECT_FALSE(window.isEmpty()) << "no window: " << player.readAllStandardError().toStdString();
  if (!window.isEmpty()) {
    // The status bar says the choice cannot be kept: wait for the window to be drawn.
    QImage shown;
    EXPECT_TRUE(WaitFor([&] {
      shown = GrabWindowId(window, QRect(0, 0, 908, 603));
      return LitShare(shown) > 0.05;
    }));
    shown.save(QStringLiteral(MV_TEST_BIN_DIR "/app_e2e/settings-cannot-be-written.png"));
    EXPECT_TRUE(Quit(player, window));
  } else {
    player.kill();
    player.waitForFinished(5000);
  }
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
    QDir().mkpath(m_shots.path());
    m_shots.mkpath(QStringLiteral("."));
    m_volume = GetMasterVolume();
    m_mute = GetMasterMute();
  }
  void TearDown() override {
    m_frame.reset();
    if (m_volume != kVolumeReadErrorValue) SetMasterVolume(m_volume);
    if (m_mute >= 0) SetMasterMute(m_mute == 1);
  }
  static constexpr uint32_t kVolumeReadErrorValue = output::kVolumeReadError;

  void Start(const QString& file, FrameServices services = FrameServices()) {
    m_frame.reset();
    m_lang = std::make_unique<CLangConfig>(m_langDir.path().toStdString(), 0x0409);
    m_frame = std::make_unique<CQuonPlayerDlg>(*m_lang, QStringList{file}, file.toStdString(), services);
    ASSERT_TRUE(m_frame->OnInitDialog());
    m_frame->move(40, 40);
    m_frame->show();
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
  }
  // Opens file in the player set to a language (its code, "0409") and
  // waits for the first picture.
  void StartInLanguage(const QString& file, const char* code) {
    QFile cfg(m_langDir.filePath(QStringLiteral("currentcfg.ini")));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(code);
    cfg.close();
    ASSERT_NO_FATAL_FAILURE(Start(file));
    ASSERT_TRUE(WaitFor([&] { return LitShare(Video()) > 0.5; })) << "no picture";
  }
  CMainDlg& Panel() { return m_frame->m_panel; }
  QRect VideoRect() {
    CPlayWind& v = Panel().m_playWind;
    return QRect(v.mapToGlobal(QPoint(0, 0)), v.size());
  }
  QImage Video() { return GrabOf(&Panel().m_playWind); }
  // Where the whole picture lies in the video window (as the widget fits it).
  QRect PictureInVideo() {
    const QImage p = Panel().m_playWind.CurrentPicture();
    if (p.isNull()) return QRect();
    const QSize size = QSize(640, 360).scaled(Panel().m_playWind.size(), Qt::KeepAspectRatio);
    const QSize video = Panel().m_playWind.size();
    return QRect(QPoint((video.width() - size.width()) / 2, (video.height() - size.height()) / 2), size);
  }
  void Shot(const char* name) {
    QCoreApplication::processEvents();
    GrabOf(m_frame.get()).save(m_shots.filePath(QString::fromLatin1(name) + ".png"));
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
  // S pressed: the snapshot's name in folder once it is there (empty when
  // none comes), and its picture once it is whole.
  QString TakeSnapshot(const QDir& folder, QImage& picture) {
    Key(Qt::Key_S);
    QStringList jpegs;
    if (!WaitFor([&] {
          jpegs = folder.entryList({QStringLiteral("*.jpg")}, QDir::Files);
          return !jpegs.isEmpty();
        }))
      return QString();
    WaitFor([&] { return picture.load(folder.filePath(jpegs[0])) && picture.width() == 640; });
    return jpegs[0];
  }

  QTemporaryDir m_langDir;
  QTemporaryDir m_mediaDir;
  QDir m_shots;
  uint32_t m_volume = 0;
  int m_mute = -1;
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
  // 30 s of pictures: the last one starts 40 ms before the end.
  const QRegularExpression total(QStringLiteral("^0:(29|30)$"));
  EXPECT_TRUE(WaitFor([&] { return total.match(panel.m_ctrlWind.m_lblTotal.GetWindowText()).hasMatch(); }))
      << panel.m_ctrlWind.m_lblTotal.GetWindowText().toStdString();
  ClickSeekAt(0.75);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 21000 && Position() < 26000; })) << Position();
  // Paused there once playback has gone on from it, what the user sees
  // agrees: the elapsed label reads the time sought to, and the picture is
  // the one of that time.
  const int64_t landed = Position();
  EXPECT_TRUE(WaitFor([&] { return Position() >= landed + 600; })) << Position();
  Key(Qt::Key_Space);
  ASSERT_TRUE(Still());
  QString elapsed;
  EXPECT_TRUE(WaitFor([&] {
    elapsed = panel.m_ctrlWind.m_lblElapsed.GetWindowText();
    return elapsed == QStringLiteral("0:%1").arg(Position() / 1000, 2, 10, QChar(u'0'));
  })) << elapsed.toStdString() << " at " << Position();
  const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("^0:(2\\d)$")).match(elapsed);
  ASSERT_TRUE(shown.hasMatch()) << elapsed.toStdString();
  const int second = shown.captured(1).toInt();
  EXPECT_GE(second, 21);
  EXPECT_LE(second, 25);
  const int frame = PatternFrame(Video(), PictureInVideo());
  EXPECT_LE(FrameDistance(frame, static_cast<int>(Position() / 40)), 3)
      << "the picture shown is number " << frame << " (mod 160), the position " << Position();
  int nearest = 160;
  for (int k = second * 25; k < second * 25 + 25; ++k) nearest = std::min(nearest, FrameDistance(frame, k));
  EXPECT_LE(nearest, 3) << "the picture is not of the second the label reads";
  Shot("03-sought-with-slider");
  Key(Qt::Key_Space);
  const int64_t beforeKey = Position();
  Key(Qt::Key_Left);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 0 && Position() < beforeKey - 3000; })) << Position();
  Key(Qt::Key_Right);
  EXPECT_TRUE(WaitFor([&] { return Position() >= beforeKey - 1500; })) << Position();
  EXPECT_TRUE(Changing());
  // Back near the start, so the rest of the tour has the file to play.
  ClickSeekAt(0.05);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 0 && Position() < 5000; })) << Position();

  // Zoom, paused: the wheel over the picture shows the part under the pointer
  // larger, that part staying under the pointer.
  Key(Qt::Key_Space);
  ASSERT_TRUE(Still());
  const QImage whole = Video();
  const QRect picture = PictureInVideo();
  const QPoint at(picture.left() + picture.width() * 3 / 10, picture.top() + picture.height() * 3 / 10);
  const QPoint global = panel.m_playWind.mapToGlobal(at);
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
                                         QString::number(global.y())});
  RunProgram(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"),
                                         QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("4")});
  ASSERT_TRUE(WaitFor([&] { return panel.m_playWind.View().zoom > 2.4; })) << panel.m_playWind.View().zoom;
  const double zoom = panel.m_playWind.View().zoom;
  QImage zoomed;
  ASSERT_TRUE(WaitFor([&] {
    zoomed = Video();
    return zoomed != whole;
  })) << "the zoom does not show";
  int same = 0, samples = 0;
  for (int dy = -picture.height() / 8; dy <= picture.height() / 8; dy += 6) {
    for (int dx = -picture.width() / 5; dx <= picture.width() / 5; dx += 6, ++samples) {
      const QColor near = zoomed.pixelColor(at.x() + dx, at.y() + dy);
      const QColor far = whole.pixelColor(at.x() + static_cast<int>(dx / zoom), at.y() + static_cast<int>(dy / zoom));
      if (std::abs(near.red() - far.red()) + std::abs(near.green() - far.green()) +
              std::abs(near.blue() - far.blue()) < 90)
        ++same;
    }
  }
  EXPECT_GT(same, samples * 85 / 100) << same << " of " << samples << " points show what was under the pointer";
  const int wholeBars = BarChanges(whole, at.y(), picture.left(), picture.right());
  const int zoomedBars = BarChanges(zoomed, at.y(), picture.left(), picture.right());
  EXPECT_LT(zoomedBars, wholeBars) << "larger bars, fewer of them";
  Shot("04-zoomed-paused");

  // The zoom holds through a step, playing and full screen; a snapshot is
  // the whole picture all the same.
  Key(Qt::Key_Period);
  EXPECT_TRUE(WaitFor([&] { return Video() != zoomed; })) << "no step";
  EXPECT_EQ(panel.m_playWind.View().zoom, zoom);
  Key(Qt::Key_Space);
  EXPECT_TRUE(Changing());
  EXPECT_EQ(panel.m_playWind.View().zoom, zoom);
  EXPECT_LE(BarChanges(Video(), at.y(), picture.left(), picture.right()), zoomedBars + 1) << "still zoomed while playing";
  Key(Qt::Key_F);
  ASSERT_TRUE(WaitFor([&] { return panel.m_playWind.m_bFullScreen && panel.m_playWind.isVisible(); }));
  EXPECT_TRUE(WaitFor([&] { return VideoRect() == QGuiApplication::primaryScreen()->geometry(); }));
  EXPECT_EQ(panel.m_playWind.View().zoom, zoom);
  QTest::qWait(300);
  const QImage full = Video();
  EXPECT_LT(BarChanges(full, full.height() / 4, 0, full.width()), wholeBars) << "zoomed in full screen too";
  full.save(m_shots.filePath(QStringLiteral("05-zoomed-full-screen.png")));
  QTest::keyClick(&panel.m_playWind, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !panel.m_playWind.m_bFullScreen; }));
  QImage zoomShot;
  const QString zoomJpeg = TakeSnapshot(QDir(m_mediaDir.path()), zoomShot);
  EXPECT_FALSE(zoomJpeg.isEmpty()) << "no snapshot";
  EXPECT_EQ(zoomShot.size(), QSize(640, 360));
  EXPECT_GE(BarChanges(zoomShot, 36, 0, 640), 6) << "the whole picture, not the zoomed part";
  QFile::remove(m_mediaDir.filePath(zoomJpeg));
  Key(Qt::Key_0);
  EXPECT_EQ(panel.m_playWind.View().zoom, 1.0);

  // Speed: the fast button, then back to normal with the key.
  QTest::mouseClick(&panel.m_ctrlWind.m_btnFast, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(WaitFor([&] { return Label() == QStringLiteral("X2    ") + rec; })) << Label().toStdString();
  Shot("07-speed-x2");
  Key(Qt::Key_BracketLeft);
  EXPECT_EQ(Label(), rec) << Label().toStdString();

  // Snapshot: a JPEG named by the local time beside the file.
  const QDateTime asked = QDateTime::currentDateTime();
  QImage shot;
  const QString jpeg = TakeSnapshot(QDir(m_mediaDir.path()), shot);
  EXPECT_FALSE(jpeg.isEmpty()) << "no snapshot";
  if (!jpeg.isEmpty()) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{4})_(\\d{1,2})_(\\d{1,2})-(\\d{1,2})_(\\d{1,2})_(\\d{1,2})\\.jpg$"))
            .match(jpeg);
    ASSERT_TRUE(m.hasMatch()) << jpeg.toStdString();
    const QDateTime named(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                          QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
    EXPECT_LE(std::abs(named.secsTo(asked)), 5);
    EXPECT_EQ(shot.size(), QSize(640, 360));
  }

  // Mute is the sound server's switch: the level stays where it was.
  const uint32_t level = GetMasterVolume();
  const int volume = panel.m_ctrlWind.GetVolume();
  Key(Qt::Key_M);
  EXPECT_EQ(panel.m_ctrlWind.m_btnVolume.m_nCurImage, 1);
  EXPECT_EQ(panel.m_ctrlWind.GetVolume(), volume);
  if (m_volume != output::kVolumeReadError) {
    EXPECT_EQ(GetMasterMute(), 1);
    EXPECT_EQ(GetMasterVolume(), level);
  }
  Shot("06-muted");
  Key(Qt::Key_M);
  EXPECT_EQ(panel.m_ctrlWind.m_btnVolume.m_nCurImage, 0);
  if (m_volume != output::kVolumeReadError) {
    EXPECT_EQ(GetMasterMute(), 0);
  }

  // Full screen and back.
  Key(Qt::Key_F);
  ASSERT_TRUE(WaitFor([&] { return panel.m_playWind.m_bFullScreen && panel.m_playWind.isVisible(); }));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(WaitFor([&] { return VideoRect() == screen; }));
  EXPECT_TRUE(Changing()) << "no pictures in full screen";
  GrabOf(&panel.m_playWind).save(m_shots.filePath(QStringLiteral("08-full-screen.png")));
  QTest::keyClick(&panel.m_playWind, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !panel.m_playWind.m_bFullScreen; }));
  EXPECT_EQ(panel.m_playWind.parentWidget(), &panel);
  EXPECT_EQ(panel.m_playWind.geometry(), panel.m_rcVideo);
  EXPECT_TRUE(Changing()) << "no pictures back in the window";
  Shot("09-back-from-full-screen");

  // Stop: idle controls and a black video window.
  QTest::mouseClick(&panel.m_ctrlWind.m_btnStop, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return panel.Engine() == nullptr || !panel.Engine()->IsOpen(); }));
  EXPECT_EQ(Label(), QString());
  EXPECT_EQ(panel.m_ctrlWind.m_btnPlay.m_nCurImage, 0);
  EXPECT_TRUE(WaitFor([&] { return LitShare(Video()) < 0.01; })) << "the last picture stays after stop";
  Shot("10-stopped");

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
  Shot("11-playlist-hidden");
  QTest::mouseClick(&panel.m_ctrlWind.m_btnList, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return panel.m_ctrlWind.width() == panel.width() - 246; }));

  // The end of the file returns everything to idle.
  ClickSeekAt(0.93);
  EXPECT_TRUE(WaitFor([&] { return panel.Engine() == nullptr; }, 40000)) << "the end of the file was not noticed";
  EXPECT_EQ(Label(), QString());
  EXPECT_EQ(panel.m_ctrlWind.m_btnPlay.m_nCurImage, 0);
  EXPECT_EQ(panel.m_playWind.m_bHasMedia, 0);
  Shot("12-ended");
}

// Chinese and Russian names, given on the command line and dropped on the
// video: each file plays, the status bar shows its name as written, and a
// snapshot lands in that file's own folder.
// The status bar gives the camera's date and time of the picture on the
// screen, across midnight too, and holds it while paused.
TEST_F(PlayerTour, TheStatusBarShowsTheCamerasTimeOfThePictureOnTheScreen) {
  constexpr int64_t kStartMs = 1'796'342'398'000;  // 2026-12-03 23:59:58, as recwrite is told
  const QString rec = MakeRecording(m_mediaDir, QStringLiteral("night.avi"), 8,
                                    {QStringLiteral("--start"), QStringLiteral("2026-12-03 23:59:58")});
  ASSERT_FALSE(rec.isEmpty());
  Start(rec);
  CMStatusBar& bar = Panel().m_statusBar;
  ASSERT_TRUE(WaitFor([&] { return bar.GetTimeText().startsWith(QStringLiteral("2026-12-03 23:59:5")); }))
      << bar.GetTimeText().toStdString();
  ASSERT_TRUE(WaitFor([&] { return bar.GetTimeText().startsWith(QStringLiteral("2026-12-04 00:00:0")); }))
      << "after midnight: " << bar.GetTimeText().toStdString();
  Key(Qt::Key_Space);  // pause
  ASSERT_TRUE(Still());
  IPanelEngine* engine = Panel().Engine();
  ASSERT_NE(engine, nullptr);
  int64_t cameraMs = 0;
  ASSERT_TRUE(engine->ShownCameraTime(cameraMs));
  // The record's time is the camera's start plus the picture's place.
  const int64_t placeMs = cameraMs - kStartMs;
  EXPECT_GE(placeMs, 2000);
  EXPECT_LE(placeMs, 8000);
  ASSERT_TRUE(WaitFor([&] { return bar.GetTimeText() == panel::CameraTimeText(kStartMs + placeMs); }))
      << bar.GetTimeText().toStdString() << " for " << panel::CameraTimeText(kStartMs + placeMs).toStdString();
  Shot("16-camera-time");
}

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
    QImage shot;
    const QString jpeg = TakeSnapshot(folder, shot);
    EXPECT_FALSE(jpeg.isEmpty()) << "no snapshot in " << folder.path().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}_\\d{1,2}_\\d{1,2}-\\d{1,2}_\\d{1,2}_\\d{1,2}\\.jpg$"))
                    .match(jpeg)
                    .hasMatch())
        << jpeg.toStdString();
    EXPECT_EQ(shot.width(), 640);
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
  Shot("13-cannot-open");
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

// The current modal window once it is of type T (a dialog the player opened).
template <typename T>
T* ModalOf() {
  T* found = nullptr;
  WaitFor([&] {
    found = qobject_cast<T*>(QApplication::activeModalWidget());
    return found != nullptr;
  }, 10000);
  return found;
}

// Going to a time and zooming, in each of the three languages: the go-to
// dialog refuses a time the file does not hold in the player's language and
// goes to one it holds; the zoomed picture is looked at in each.
TEST_F(PlayerTour, GoToTimeAndZoomInEveryLanguage) {
  const QString rec = MakeRecording(m_mediaDir, QStringLiteral("cam03.avi"), 30);
  ASSERT_FALSE(rec.isEmpty());
  struct Case {
    const char* code;
    const char* name;
    const char* refusal;
  } cases[] = {
      {"0409", "en", "9:99 is not in this file"},  // typed as +9:59 below: past the end
      {"0404", "zh", "此文件中没有"},
      {"0419", "ru", "в этом файле нет"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartInLanguage(rec, c.code));
    CMainDlg& panel = Panel();

    QString refusal;
    bool went = false;
    QTimer::singleShot(0, [&] {
      CGoToDlg* dlg = ModalOf<CGoToDlg>();
      if (dlg == nullptr) return;
      QTest::keyClicks(&dlg->m_edit, QStringLiteral("+9:59"));
      QTest::keyClick(&dlg->m_edit, Qt::Key_Return);
      QTest::qWait(200);
      refusal = dlg->m_lblError.text();
      GrabOf(dlg).save(m_shots.filePath(QStringLiteral("goto-%1.png").arg(QString::fromLatin1(c.name))));
      GrabOf(m_frame.get()).save(m_shots.filePath(QStringLiteral("goto-%1-window.png").arg(QString::fromLatin1(c.name))));
      dlg->m_edit.selectAll();
      QTest::keyClicks(&dlg->m_edit, QStringLiteral("0:20"));
      QTest::keyClick(&dlg->m_edit, Qt::Key_Return);
      went = !dlg->isVisible();
    });
    Key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal).replace(QStringLiteral("9:99"), QStringLiteral("+9:59"))))
        << refusal.toStdString();
    EXPECT_TRUE(went) << "the dialog stays after a time the file holds";
    EXPECT_TRUE(WaitFor([&] { return Position() >= 20000 && Position() < 23000; })) << Position();
    // Played on from there before the pause: a pause while the seek is still
    // landing keeps a picture before it (the engine's, noted for its owner).
    EXPECT_TRUE(WaitFor([&] { return Position() >= 20600; })) << Position();
    Key(Qt::Key_Space);
    ASSERT_TRUE(Still());
    // The label settles on the paused position, some second after 0:20.
    EXPECT_TRUE(WaitFor([&] {
      return panel.m_ctrlWind.m_lblElapsed.GetWindowText() ==
             QStringLiteral("0:%1").arg(Position() / 1000, 2, 10, QChar(u'0'));
    })) << panel.m_ctrlWind.m_lblElapsed.GetWindowText().toStdString() << " at " << Position();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0:2[0-3]$"))
                    .match(panel.m_ctrlWind.m_lblElapsed.GetWindowText())
                    .hasMatch());
    {
      const int frame = PatternFrame(Video(), PictureInVideo());
      const QString label = panel.m_ctrlWind.m_lblElapsed.GetWindowText();
      const int second = label.mid(2).toInt();
      int nearest = 160;
      for (int k = second * 25 - 3; k < second * 25 + 28; ++k) nearest = std::min(nearest, FrameDistance(frame, k));
      EXPECT_EQ(nearest, 0) << "the picture shown (number " << frame << " mod 160) is not of " << label.toStdString()
                            << "; the engine's position " << Position();
    }

    // Zoomed at the middle of the picture, paused.
    const QRect picture = PictureInVideo();
    const QPoint global = panel.m_playWind.mapToGlobal(picture.center());
    RunProgram(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
                                           QString::number(global.y())});
    RunProgram(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("6"),
                                           QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("4")});
    EXPECT_TRUE(WaitFor([&] { return panel.m_playWind.View().zoom > 3.5; })) << panel.m_playWind.View().zoom;
    QTest::qWait(300);
    Shot((QStringLiteral("zoom-") + QString::fromLatin1(c.name)).toLatin1().constData());

    // The about box lists the keys, the go-to and zoom keys among them, and fits them.
    bool listed = false;
    QTimer::singleShot(0, [&] {
      CAboutDlg* about = ModalOf<CAboutDlg>();
      if (about == nullptr) return;
      QTest::qWait(200);
      listed = about->m_lblKeys.text().contains(QStringLiteral("Ctrl+G")) &&
               about->rect().contains(about->m_btnOk.geometry());
      GrabOf(about).save(m_shots.filePath(QStringLiteral("about-%1.png").arg(QString::fromLatin1(c.name))));
      about->accept();
    });
    m_frame->OnSysCommand(CQuonPlayerDlg::kCmdAbout, 0);
    EXPECT_TRUE(listed);
    m_frame.reset();
  }
}

// What ffprobe says of one field of a file ("format=duration", "stream=codec_name" with -select_streams).
QString ProbeField(const QString& file, const QString& stream, const QString& entry) {
  QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
  if (!stream.isEmpty()) args << QStringLiteral("-select_streams") << stream;
  args << QStringLiteral("-show_entries") << entry << QStringLiteral("-of") << QStringLiteral("default=nw=1:nk=1")
       << file;
  return RunProgram(QStringLiteral("ffprobe"), args).out.trimmed();
}

// Picture number n of a file as FFmpeg decodes it.
QImage DecodedPicture(const QString& file, int n, const QString& png) {
  QFile::remove(png);
  RunProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-i"), file, QStringLiteral("-vf"),
                                        QStringLiteral("select=eq(n\\,%1)").arg(n), QStringLiteral("-frames:v"),
                                        QStringLiteral("1"), png});
  return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// A clip of a recording, in each language, while it plays: marked with I and
// O, written with Ctrl+E beside the recording while the pictures go on, and
// judged with FFmpeg: its first picture is the key frame's at or before the
// in mark, the in mark's picture follows where it belongs, its length is the
// marks' within one key-frame interval, it has sound and decodes cleanly,
// and it is dated by the camera's time of its first picture. A snapshot
// while paused says where it went. Screenshots of the camera time and of the
// export in progress are kept for a person to look at.
TEST_F(PlayerTour, AClipIsExportedWhilePlayingAndASnapshotSaysWhereItWent) {
  constexpr int64_t kKeyMs = 2000;  // recwrite's key frames: every 50 pictures at 25 a second
  const QString rec = MakeRecording(m_mediaDir, QStringLiteral("door.avi"), 30,
                                    {QStringLiteral("--start"), QStringLiteral("2026-12-03 14:32:00")});
  ASSERT_FALSE(rec.isEmpty());
  struct Case {
    const char* code;
    const char* name;
    const char* exporting;
    const char* saved;
  } cases[] = {
      {"0409", "en", "Exporting door 14-32-", "Clip saved"},
      {"0404", "zh", "正在导出 door 14-32-", "片段已保存"},
      {"0419", "ru", "Сохранение door 14-32-", "Фрагмент сохранён"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString lang = QString::fromLatin1(c.name);
    ASSERT_NO_FATAL_FAILURE(StartInLanguage(rec, c.code));
    CMainDlg& panel = Panel();
    ASSERT_TRUE(WaitFor([&] { return panel.m_statusBar.GetTimeText().startsWith(QStringLiteral("2026-12-03 14:3")); }));
    Shot(QStringLiteral("camera-time-%1").arg(lang).toLatin1().constData());

    // In: a picture paused on some way into a group of pictures.
    ClickSeekAt(0.2);
    EXPECT_TRUE(WaitFor([&] { return Position() >= 5000; })) << Position();
    EXPECT_TRUE(WaitFor([&] { return Position() >= 7000; })) << Position();
    Key(Qt::Key_Space);
    ASSERT_TRUE(Still());
    const int inFrame = PatternFrame(Video(), PictureInVideo());
    Key(Qt::Key_I);
    const int64_t in = panel.MarkIn();
    ASSERT_GE(in, 5000);
    // The screen shows the picture scaled: read from it, a number is good to one.
    EXPECT_LE(FrameDistance(inFrame, static_cast<int>(in / 40)), 1) << "the mark is the picture on the screen";
    // Out: 4 s later, played to.
    Key(Qt::Key_Space);
    EXPECT_TRUE(WaitFor([&] { return Position() >= in + 4000; })) << Position();
    Key(Qt::Key_O);
    const int64_t out = panel.MarkOut();
    ASSERT_GT(out, in + 3000);

    // Written while the pictures go on.
    const QDir folder(m_mediaDir.path());
    const QStringList before = folder.entryList({QStringLiteral("*.mp4")}, QDir::Files);
    Key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(Label().startsWith(QString::fromUtf8(c.exporting))) << Label().toStdString();
    Shot(QStringLiteral("export-in-progress-%1").arg(lang).toLatin1().constData());
    EXPECT_TRUE(Changing()) << "playback stops while the clip is written";
    ASSERT_TRUE(WaitFor([&] { return !panel.IsExporting(); }, 60000));
    const QString clip = panel.LastClip();
    ASSERT_FALSE(clip.isEmpty()) << Label().toStdString();
    EXPECT_TRUE(Label().startsWith(QString::fromUtf8(c.saved))) << Label().toStdString();
    EXPECT_TRUE(Label().endsWith(QFileInfo(clip).fileName())) << Label().toStdString();
    EXPECT_EQ(QFileInfo(clip).dir(), folder) << "beside the recording";
    EXPECT_EQ(folder.entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), before.size() + 1)
        << "one clip more, none replaced";
    Shot(QStringLiteral("export-done-%1").arg(lang).toLatin1().constData());

    // The clip as FFmpeg sees it.
    const int64_t key = in / kKeyMs * kKeyMs;
    const QString png = m_mediaDir.filePath(QStringLiteral("picture.png"));
    const QImage first = DecodedPicture(clip, 0, png);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(FrameDistance(PatternFrame(first, first.rect()), static_cast<int>(key / 40)), 0)
        << "the first picture is the key frame's at or before the mark";
    const QImage marked = DecodedPicture(clip, static_cast<int>((in - key) / 40), png);
    ASSERT_FALSE(marked.isNull());
    EXPECT_EQ(FrameDistance(PatternFrame(marked, marked.rect()), static_cast<int>(in / 40)), 0)
        << "the in mark's picture, where it lies after the key frame";
    QFile::remove(png);
    const double length = ProbeField(clip, QString(), QStringLiteral("format=duration")).toDouble();
    EXPECT_NEAR(length, double(out - key) / 1000.0, 0.1);
    EXPECT_GE(length, double(out - in) / 1000.0 - 0.05);
    EXPECT_LE(length, double(out - in + kKeyMs) / 1000.0 + 0.05) << "within one key-frame interval of the marks";
    EXPECT_EQ(ProbeField(clip, QStringLiteral("a"), QStringLiteral("stream=codec_name")), QStringLiteral("aac"));
    EXPECT_NEAR(ProbeField(clip, QStringLiteral("a"), QStringLiteral("stream=duration")).toDouble(), length, 0.15);
    EXPECT_NEAR(ProbeField(clip, QStringLiteral("a"), QStringLiteral("stream=start_time")).toDouble(), 0.0, 0.05);
    const ProgramRun decode = RunProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                                   QStringLiteral("error"), QStringLiteral("-i"), clip,
                                                                   QStringLiteral("-f"), QStringLiteral("null"),
                                                                   QStringLiteral("-")});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, QString()) << "it plays in FFmpeg";
    const QString taken = QStringLiteral("2026-12-03T14:32:%1.000000Z").arg(key / 1000, 2, 10, QChar(u'0'));
    EXPECT_EQ(ProbeField(clip, QString(), QStringLiteral("format_tags=creation_time")), taken);

    // A snapshot while paused says where it went.
    Key(Qt::Key_Space);
    ASSERT_TRUE(Still());
    QImage shot;
    const QString jpeg = TakeSnapshot(folder, shot);
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_TRUE(Label().endsWith(jpeg)) << Label().toStdString();
    EXPECT_NE(Label(), jpeg) << "a word before the name, in the user's language";
    Shot(QStringLiteral("snapshot-saved-%1").arg(lang).toLatin1().constData());
    QFile::remove(folder.filePath(jpeg));
    m_frame.reset();
  }
}

// The playlist lists every recording of a folder, long names and names with
// dots among them, and plays the one chosen; a file of another kind dropped on
// the picture is refused with a message that says so.
TEST_F(PlayerTour, PlaylistListsEveryRecordingAndARefusedDropIsExplained) {
  const QString longName = QString(200, QLatin1Char('d')) + QStringLiteral(" front door 08.00.avi");
  const QString names[] = {QStringLiteral("front door 08.00.avi"), QStringLiteral("cam.2026.12.03.avi"), longName};
  for (const QString& n : names) ASSERT_FALSE(MakeRecording(m_mediaDir, n, 30).isEmpty()) << n.toStdString();
  QFile other(m_mediaDir.filePath(QStringLiteral("movie.mkv")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  // The folder chooser answers the media folder; messages are the real boxes.
  struct Dialogs : skin::IDialogs {
    QString folder;
    QString ChooseFolder(QWidget*, const QString&) override { return folder; }
    QString ChooseOpenFile(QWidget*, const QString&) override { return {}; }
    std::optional<QStringList> ChooseFiles(QWidget*, const QString&, const QString&) override { return {}; }
    void MessageBox(QWidget* owner, const QString& text) override { skin::RealDialogs().MessageBox(owner, text); }
  } dialogs;
  dialogs.folder = m_mediaDir.path();
  FrameServices services;
  services.pDialogs = &dialogs;
  Start(QString(), services);
  CListWind& list = Panel().m_listWind;
  QTest::mouseClick(&list.m_btnAdd, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return list.m_listView.GetItemCount() == 3; })) << list.m_listView.GetItemCount();
  QStringList listed = list.m_names;
  listed.sort();
  QStringList expected(std::begin(names), std::end(names));
  expected.sort();
  EXPECT_EQ(listed, expected);
  Shot("14-playlist");

  // The long name's row plays its file.
  const int row = static_cast<int>(list.m_names.indexOf(longName));
  ASSERT_GE(row, 0);
  list.m_listView.m_nSel = row;
  list.m_listView.m_bSelValid = 1;
  skin::PostCommand(&list.m_listView, CListWind::kCmdChoose);
  EXPECT_TRUE(WaitFor([&] { return Label() == m_mediaDir.filePath(longName); })) << Label().toStdString();
  EXPECT_TRUE(WaitFor([&] { return LitShare(Video()) > 0.5; }));

  QString message;
  QTimer::singleShot(0, [&] {
    QMessageBox* box = ModalOf<QMessageBox>();
    if (box == nullptr) return;
    message = box->text();
    QTest::qWait(200);
    GrabOf(box).save(m_shots.filePath(QStringLiteral("15-refused-drop.png")));
    box->accept();
  });
  Panel().m_playWind.DropFiles({other.fileName()});
  EXPECT_EQ(message, QStringLiteral("Only AVI and MP4 files can be dropped here.\n") + other.fileName());
  EXPECT_EQ(Label(), m_mediaDir.filePath(longName)) << "the file playing stays";
}

}  // namespace
