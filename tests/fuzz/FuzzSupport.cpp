/*
 * Gives the harnesses one scratch folder per process, plus checks and bounded byte reads.
 * ScratchDir fills a shared path string on first use, and WriteScratch builds on it. An exit
 * handler reads the same string to delete the tree.
 */
#include "tests/fuzz/FuzzHarness.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // Nonzero would stop the walk, so one failed removal does not end it.
  return 0;
}

std::string& Scratch() {
  static std::string dir;
  return dir;
}

void RemoveScratch() {
  if (!Scratch().empty()) RemoveTree(Scratch());
}
}  // namespace

// Contents go before their folder, which remove needs empty; symbolic links are not followed.
void RemoveTree(const std::string& path) { ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

const std::string& ScratchDir() {
  std::string& dir = Scratch();
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mvfuzz.XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    dir = pattern;
    // Registered after the string in Scratch is built, so it runs before that string is destroyed.
    std::atexit(RemoveScratch);
  }
  return dir;
}

std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "cannot write a scratch file");
  // A write may take only part of the bytes; size 0 leaves an empty file.
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    Check(n > 0, "cannot write a scratch file");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

uint32_t Le32(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  // Bytes 01 02 with size 2, read at 0, give 0x0201.
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(at + i < size ? data[at + i] : 0) << (8 * i);
  return v;
}

int64_t Le64(const uint8_t* data, size_t size, size_t at) {
  return static_cast<int64_t>(uint64_t(Le32(data, size, at)) | uint64_t(Le32(data, size, at + 4)) << 32);
}

}  // namespace fuzz
