#pragma once
// The player's command line: morvane [--help] [--] [FILE]. Arguments are taken
// as bytes: a Linux file name need not be valid UTF-8, and the engine opens
// exactly the bytes it was given.
#include <string>
#include <vector>

struct PlayerArgs {
  bool bHelp = false;
  std::string strFile;   // absolute path of the file to play at start; empty for none
  std::string strError;  // why the command line was refused; empty when it was taken
};

// arguments without the program name; cwd makes a relative FILE absolute.
// "--" ends the options, so a file whose name starts with '-' can be given.
PlayerArgs ParsePlayerArgs(const std::vector<std::string>& arguments, const std::string& cwd);

const char* PlayerUsage();
