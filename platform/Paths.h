#pragma once
#include <string>

namespace platform {
// Folder of the running executable (no trailing '/').
std::string ExecutableDir();
// The last path component, after the final '/'.
std::string BaseName(const std::string& path);

// Folder that holds the shipped pictures/, images/ and langconfig/: the
// executable's own folder when they sit beside it (the build tree, an
// unpacked copy), else share/morvane under the install prefix the executable
// is in (/usr/bin/morvane -> /usr/share/morvane). Found from the executable,
// never from the current directory, and relocatable with the whole prefix.
std::string DataDir();
// The lookup behind DataDir for an executable in exeDir. When neither place
// holds the shipped folders, exeDir itself, so what is missing is reported
// against the folder people look in first.
std::string FindDataDir(const std::string& exeDir);

// The user's settings folder: $XDG_CONFIG_HOME/morvane, else
// $HOME/.config/morvane. Empty when neither variable names an absolute path
// (the base directory rules ignore relative ones). Not created here.
std::string UserConfigDir();
std::string UserConfigDirFrom(const char* xdgConfigHome, const char* home);
}  // namespace platform
