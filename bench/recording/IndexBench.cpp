// Opening and indexing a one-hour 1080p recording (25 pictures and 50 G.711
// records a second: 270,000 records, about 1.2 GB), hot cache.
//
//   bench_recording_index [FILE]   (default: a file in $TMPDIR, written once and kept)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

double OpenMs(const std::string& path, CPrivateFile& f) {
  const auto t = std::chrono::steady_clock::now();
  if (!f.OpenRecord(path.c_str())) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else {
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
  for (int i = 0; i < 6; ++i) {  // the first run warms the cache and is not counted
    CPrivateFile f;
    const double ms = OpenMs(path, f);
    if (ms < 0) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
    if (i > 0) runs.push_back(ms);
    entries = f.m_arSeek.size();
    duration = f.m_llDuration;
  }
  std::sort(runs.begin(), runs.end());
  std::printf("index of %s: %zu key frames, duration %lld ms\n", path.c_str(), entries,
              static_cast<long long>(duration));
  std::printf("open+index, hot cache: median %.1f ms, min %.1f ms, max %.1f ms (target < 150 ms)\n",
              runs[runs.size() / 2], runs.front(), runs.back());
  return 0;
}
