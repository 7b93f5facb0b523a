/*
 * Works out where the program's shipped files and the user's settings live. The data folder is
 * searched for from the executable's own location, first beside it and then in a share folder next
 * to its parent, and the answer is kept for the whole run. The settings folder comes from the
 * environment and is worked out afresh on each call; nothing here creates a folder.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/Trace.h"

namespace platform {
namespace {
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HoldsShippedFolders(const std::string& dir) {
  for (const char* sub : {"/langconfig", "/pictures", "/images"}) {
    if (IsDirectory(dir + sub)) return true;
  }
  return false;
}

std::string ParentDir(const std::string& dir) {
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return dir.substr(0, slash);  // "" for a folder right under the root
}
}  // namespace

std::string ExecutableDir() {
  char buf[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FindDataDir(const std::string& exeDir) {
  if (HoldsShippedFolders(exeDir)) return exeDir;
  // /usr/bin gives /usr/share/morvane; for /bin the parent is empty, which gives /share/morvane.
  const std::string installed = ParentDir(exeDir) + "/share/morvane";
  if (HoldsShippedFolders(installed)) return installed;
  return exeDir;
}

std::string DataDir() {
  // The executable does not move while it runs; look once.
  static const std::string dir = [] {
    std::string found = FindDataDir(ExecutableDir());
    Trace("shipped files from %s\n", found.c_str());
    return found;
  }();
  return dir;
}

std::string UserConfigDirFrom(const char* xdgConfigHome, const char* home) {
  // An unset, empty or relative value falls through to the home folder.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/morvane";
  if (home != nullptr && home[0] == '/') {
    std::string base(home);
    // One trailing slash is dropped, and "/" becomes empty below, so neither yields a double
    // slash.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    return (base == "/" ? std::string() : base) + "/.config/morvane";
  }
  return {};
}

std::string UserConfigDir() {
  return UserConfigDirFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}
}  // namespace platform
