#pragma once
#include <string>

namespace platform {
// Folder of the running executable (no trailing '/'); shipped files are found beside it.
std::string ExecutableDir();
// The last path component, after the final '/'.
std::string BaseName(const std::string& path);
}  // namespace platform
