// trelkin: converts camera recordings to MP4 files in a window. One argument,
// the player's language number, chooses the language of the texts. --help
// and a mistaken option are answered before any window exists, so without a
// display too.
#include <cctype>
#include <cstdio>
#include <string>

#include "converter/app/TrelkinApp.h"

namespace {

const char kUsage[] =
    "Usage: trelkin [--help] [LANGUAGE]\n"
    "Converts camera recordings into MP4 files in a window: choose the recordings\n"
    "and the folder for the MP4 files with its buttons, then start.\n"
    "\n"
    "  LANGUAGE  the window's language as a Windows language number, as the\n"
    "            player passes it: 1028 Chinese, 1049 Russian, any other English\n"
    "            (the language without it too)\n"
    "  --help    show this text and exit\n"
    "\n"
    "trelkin-cli converts from a terminal or a script.\n";

// A word that names an option rather than a number: "-1049" is a number, as
// the language is read, and so is anything else that is not an option.
bool IsOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])) != 0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (IsOption(arg)) {
      std::fprintf(stderr, "trelkin: unknown option: %s\nTry 'trelkin --help' for more information.\n", arg.c_str());
      return 2;
    }
  }
  CTrelkinApp theApp(argc, argv);
  theApp.InitInstance();
  return 0;
}
