// Preloaded into a program by converter_bench: reads of one file come at the
// pace of a slow disk or a network share (MV_SLOW_READ_FILE at
// MV_SLOW_READ_MBPS megabytes a second), as a throttled device would give
// them: the device reads ahead of the reader by up to a window and stops
// when the reader falls that far behind; a read away from where the device
// stands is a seek (a round trip, then the device streams from there);
// bytes it has delivered once come from the page cache after that. Other
// files are read as they are.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr double kWindowBytes = 2 << 20;  // a kernel's largest readahead
constexpr double kSeekSeconds = 0.005;     // a share's round trip, or a disk's seek

struct Range {
  double from = 0;
  double to = 0;
};

struct Device {
  std::mutex lock;
  bool ready = false;
  bool active = false;
  dev_t dev = 0;
  ino_t ino = 0;
  double bytesPerSecond = 0;
  double size = 0;
  std::vector<Range> cached;  // what earlier streams delivered
  double streamFrom = 0;      // where the device's current stream began
  double delivered = 0;       // how far it has read
  double at = 0;              // when, in seconds
  double readerEnd = 0;       // where the reader's last read in the stream ended
};

Device g_device;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool IsSlowFile(int fd) {
  std::lock_guard<std::mutex> g(g_device.lock);
  if (!g_device.ready) {
    g_device.ready = true;
    const char* path = std::getenv("MV_SLOW_READ_FILE");
    const char* rate = std::getenv("MV_SLOW_READ_MBPS");
    struct stat st {};
    if (path != nullptr && rate != nullptr && stat(path, &st) == 0) {
      g_device.active = true;
      g_device.dev = st.st_dev;
      g_device.ino = st.st_ino;
      g_device.bytesPerSecond = std::atof(rate) * 1e6;
      g_device.size = double(st.st_size);
      g_device.at = Now();
    }
  }
  if (!g_device.active) return false;
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == g_device.dev && st.st_ino == g_device.ino;
}

bool Cached(double from, double to) {
  for (const Range& r : g_device.cached) {
    if (from >= r.from && to <= r.to) return true;
  }
  return from >= g_device.streamFrom && to <= g_device.delivered;
}

// Waits until the device has delivered [offset, offset + count).
void Pace(off_t offset, size_t count) {
  double wait = 0;
  {
    std::lock_guard<std::mutex> g(g_device.lock);
    const double now = Now();
    const double from = double(offset);
    const double end = std::min(from + double(count), g_device.size);
    if (end <= from) return;
    // What the device read ahead since it was last asked, up to its window.
    g_device.delivered = std::max(g_device.delivered, std::min(g_device.readerEnd + kWindowBytes,
                                                               g_device.delivered + (now - g_device.at) * g_device.bytesPerSecond));
    g_device.at = std::max(g_device.at, now);
    if (Cached(from, end)) {
      if (from >= g_device.streamFrom && from <= g_device.delivered) g_device.readerEnd = std::max(g_device.readerEnd, end);
      return;
    }
    if (from < g_device.streamFrom || from > g_device.delivered + kWindowBytes) {
      // Elsewhere in the file: the stream so far stays in the cache, and
      // the device seeks.
      g_device.cached.push_back({g_device.streamFrom, g_device.delivered});
      g_device.streamFrom = from;
      g_device.delivered = from;
      g_device.readerEnd = from;
      g_device.at = now + kSeekSeconds;
    }
    if (end > g_device.delivered) {
      const double ready = g_device.at + (end - g_device.delivered) / g_device.bytesPerSecond;
      wait = ready - now;
      g_device.delivered = end;
      g_device.at = ready;
    }
    g_device.readerEnd = std::max(g_device.readerEnd, end);
  }
  if (wait > 0) {
    timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - double(static_cast<time_t>(wait))) * 1e9)};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  if (IsSlowFile(fd)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) Pace(at, count);
  }
  return real(fd, buf, count);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (IsSlowFile(fd)) Pace(offset, count);
  return real(fd, buf, count, offset);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) { return pread64(fd, buf, count, offset); }

}  // extern "C"
