// morvane: plays camera recordings and ordinary video files in a window.
// The command line is read before any window exists, so --help and mistakes
// are answered without a display.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QFile>

#include "player/app/program/PlayerArgs.h"
#include "player/app/program/QuonPlayerApp.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string cwd;
  if (char* dir = ::getcwd(nullptr, 0)) {
    cwd = dir;
    ::free(dir);
  }
  const PlayerArgs parsed = ParsePlayerArgs(args, cwd);
  if (!parsed.strError.empty()) {
    std::fprintf(stderr, "morvane: %s\nTry 'morvane --help' for more information.\n", parsed.strError.c_str());
    return 2;
  }
  if (parsed.bHelp) {
    std::fputs(PlayerUsage(), stdout);
    return 0;
  }
  // Qt sees no argument of ours: a file named like one of its options stays a file.
  int qtArgc = 1;
  CQuonPlayerApp theApp(qtArgc, argv);
  QStringList arguments;
  for (const std::string& a : args) arguments << QFile::decodeName(QByteArray::fromStdString(a));
  return theApp.InitInstance(arguments, parsed.strFile);
}
