// Replays saved inputs through one harness without libFuzzer: every file
// named, and every file in every folder named (in name order, hidden ones
// left out). An input that
// still crashes aborts this program, so the test that runs it fails; so does
// a replay that finds no input at all.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzHarness.h"

namespace {

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // Hidden files (.keep, editor leftovers) are not inputs.
      if (name.empty() || name[0] == '.' || IsDir(dir + "/" + name)) continue;
      files.push_back(dir + "/" + name);
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: %s FILE|FOLDER...\nRuns every input through the harness.\n",
                 argv[0]);
    return argc < 2 ? 2 : 0;
  }
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::vector<std::string> files = IsDir(arg) ? FilesIn(arg) : std::vector<std::string>{arg};
    for (const std::string& file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
      std::fflush(stdout);
      FuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  std::printf("%zu inputs ran\n", count);
  // A replay of nothing proves nothing: an emptied or misnamed folder fails.
  if (count == 0) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  return 0;
}
