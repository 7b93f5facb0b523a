#include "player/app/program/QuonPlayerApp.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "player/app/program/AboutDlg.h"
#include "player/app/program/QuonPlayerDlg.h"
#include "player/lang/LangConfig.h"

CQuonPlayerApp::CQuonPlayerApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("morvane"));
  setDesktopFileName(QStringLiteral("morvane"));
  setWindowIcon(MorvaneIcon());
  WatchEndSignals();
}

namespace {
int g_nSignalWrite = -1;

void OnEndSignal(int) {
  const char byte = 1;
  // Nothing to do when it fails: the socket is full, an end is already on its way.
  [[maybe_unused]] const ssize_t n = ::write(g_nSignalWrite, &byte, 1);
}
}  // namespace

void CQuonPlayerApp::WatchEndSignals() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
  g_nSignalWrite = fds[0];
  auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [fd = fds[1]] {
    char bytes[16];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    // Every event loop ends, the main window's modal one too; the windows
    // then go as on a quit.
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

int CQuonPlayerApp::InitInstance(const QStringList& arguments, const std::string& startFile) {
  CLangConfig lang;
  CQuonPlayerDlg dlg(lang, arguments, startFile);
  if (!dlg.OnInitDialog()) return 1;
  dlg.DoModal();
  return 0;
}
