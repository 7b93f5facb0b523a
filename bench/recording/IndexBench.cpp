// Opening and indexing a one-hour 1080p recording (25 pictures and 50 G.711
// records a second: 270,000 records, about 1.2 GB), hot cache; with --cold
// the same with the file's pages dropped from the cache before each run,
// against one plain read of the file (a local disk's figures: reading only
// the headers of a file in memory must not slow the index of one that is not).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recording/PrivateFile.h"
#include "tools/recwriter/RecordingWriter.h"

namespace {
constexpr int kSeconds = 3600;
constexpr int kFps = 25;
constexpr int kAudioPerSecond = 50;

// Payload bytes only matter for their sizes: the index reads headers.
bool WriteHour(const std::string& path) {
  recwriter::RecordingWriter w;
  if (!w.Create(path, recwriter::FileHeader::Make(recwriter::VideoType::H264, 1920, 1080)
                          .WithAudio(recwriter::AudioType::MuLaw, 8000)))
    return false;
  std::mt19937 rng(7);
  std::vector<uint8_t> payload(400'000, 0x5A);
  const int64_t t0 = 1'797'242'400'000;
  for (int s = 0; s < kSeconds; ++s) {
    for (int i = 0; i < kFps; ++i) {
      const int64_t tv = t0 + s * 1000 + i * 40;
      const bool key = (s * kFps + i) % 50 == 0;
      const uint32_t size = key ? 150'000 + rng() % 50'000 : 9'000 + rng() % 4'000;
      if (!w.Write(key ? 1 : 2, tv, payload.data(), size)) return false;
      for (int a = 0; a < kAudioPerSecond / kFps; ++a) {
        if (!w.Write(0, tv + a * 20, payload.data(), 160)) return false;
      }
    }
  }
  return w.Close();
}

const char kUsage[] =
    "usage: bench_recording_index [--cold] [FILE]\n"
    "Opens and indexes a one-hour 1080p recording and prints how long it took.\n"
    "  FILE     the recording (default: one written once to $TMPDIR and kept)\n"
    "  --cold   drop the file's pages from the cache before each run\n"
    "  -h, --help  this text\n";

// Clean pages only, which is all a file being read has: no privilege needed.
bool DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// 128 KiB at a time, as cat(1) reads.
double PlainReadMs(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<char> buf(128 * 1024);
  const auto t = std::chrono::steady_clock::now();
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double OpenMs(const std::string& path, CPrivateFile& f) {
  const auto t = std::chrono::steady_clock::now();
  if (!f.OpenRecord(path.c_str())) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--cold") {
      cold = true;
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = a;
    } else {
      std::fprintf(stderr, "bench_recording_index: unknown option %s\n\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp != nullptr ? tmp : "/tmp") + "/mv-bench-hour-1080p.avi";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      std::printf("writing %s ...\n", path.c_str());
      if (!WriteHour(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  std::vector<double> runs;
  size_t entries = 0;
  int64_t duration = 0;
  const int nRuns = cold ? 3 : 6;
  for (int i = 0; i < nRuns; ++i) {  // hot: the first run warms the cache and is not counted
    if (cold && !DropFromCache(path)) {
      std::fprintf(stderr, "cannot drop %s from the cache\n", path.c_str());
      return 1;
    }
    CPrivateFile f;
    const double ms = OpenMs(path, f);
    if (ms < 0) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
    if (cold || i > 0) runs.push_back(ms);
    entries = f.m_arSeek.size();
    duration = f.m_llDuration;
  }
  std::sort(runs.begin(), runs.end());
  std::printf("index of %s: %zu key frames, duration %lld ms\n", path.c_str(), entries,
              static_cast<long long>(duration));
  if (cold) {
    std::printf("open+index, cold cache: median %.1f ms, min %.1f ms, max %.1f ms\n", runs[runs.size() / 2],
                runs.front(), runs.back());
    if (DropFromCache(path)) std::printf("one plain read of the file, cold cache: %.1f ms\n", PlainReadMs(path));
  } else {
    std::printf("open+index, hot cache: median %.1f ms, min %.1f ms, max %.1f ms (target < 150 ms)\n",
                runs[runs.size() / 2], runs.front(), runs.back());
  }
  return 0;
}
