/*
 * Sorts the arguments into options and file names in one pass, then allows one file at most and
 * makes its path absolute. A refused command line comes back with strError set, which a caller has
 * to look at before bHelp, as both can be set together.
 */
#include "player/app/program/PlayerArgs.h"

PlayerArgs ParsePlayerArgs(const std::vector<std::string>& arguments, const std::string& cwd) {
  PlayerArgs out;
  bool options = true;
  std::vector<std::string> files;
  for (const std::string& arg : arguments) {
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      out.bHelp = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this test and counts as a file name. Returning here beats an
      // earlier --help: "--help -x" is an error.
      out.strError = "unknown option: " + arg;
      return out;
    } else {
      files.push_back(arg);
    }
  }
  // Help wins over the checks on files: "--help a b" is no error.
  if (out.bHelp) return out;
  if (files.size() > 1) {
    out.strError = "only one file can be played at start (" + std::to_string(files.size()) + " given)";
    return out;
  }
  if (!files.empty()) {
    // Unchecked, an empty name would turn into the folder cwd itself.
    if (files[0].empty()) {
      out.strError = "the file name is empty";
      return out;
    }
    // "a.mp4" becomes "/home/a.mp4" with cwd "/home" and "/a.mp4" with cwd "/", without a doubled
    // slash.
    out.strFile = files[0][0] == '/' ? files[0] : cwd + (cwd.ends_with('/') ? "" : "/") + files[0];
  }
  return out;
}

const char* PlayerUsage() {
  return "Usage: morvane [--help] [--] [FILE]\n"
         "Plays camera recordings and AVI, MP4 and MKV files in a window.\n"
         "\n"
         "  FILE       play this file at start; snapshots of it go to its folder\n"
         "  --help     show this text and exit\n"
         "\n"
         "Keys: Space play/pause, Left/Right seek 5 s, Up/Down volume 5 %, M mute,\n"
         "F full screen, Escape leave full screen, S snapshot, . next frame, , previous frame,\n"
         "[ and ] slower and faster, Ctrl+O open a file, Ctrl+G go to a time\n"
         "(14:32:05 on the camera's clock, +41:17 or 41:17 from the start), Ctrl+Q quit.\n"
         "Clips: I and O mark the start and the end of a clip (shown on the seek bar),\n"
         "Ctrl+E writes it as an MP4 beside the file, Ctrl+Shift+E in a folder chosen\n"
         "then; playback goes on meanwhile. A recording's clip begins at the key frame\n"
         "at or before the start mark; an existing file is never replaced (NAME-2.mp4).\n"
         "Zoom: the mouse wheel over the picture zooms in and out at the pointer (up to\n"
         "8 times), a drag moves the zoomed picture, 0 or the middle button shows the\n"
         "whole picture again.\n";
}
