#pragma once
// Runs a call on a path that may be a FIFO (named pipe). Opening a FIFO for
// reading waits for a writer, so a program that opens one before looking at
// what it is hangs. Here a call still busy after a while is let go by a
// writer that comes and leaves at once (the reader then reads an empty
// pipe): the test learns that it waited, and fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace testsupport {

template <typename Call>
auto RunLettingGoOfFifo(const std::string& path, Call call, bool* waited) -> decltype(call()) {
  auto result = std::async(std::launch::async, call);
  *waited = false;
  while (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    *waited = true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return result.get();
}

}  // namespace testsupport
