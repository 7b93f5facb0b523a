// bench_recording_open: opening a long camera recording from a slow share.
// A one-hour 1080p25 recording (H.264 + G.711, made here with the recording
// writer, repeating an encoded stretch) is played through the real engine
// (off-screen surface, null sound device) with every read of the recording
// paced to a share's rate, the reads of all threads sharing the one link:
//  - bytes read before the first picture (target <= 4 MB);
//  - time from Open to the first picture presented (target <= 0.3 s at 110 MB/s);
//  - time until the index is complete, against one plain sequential read of
//    the file at the same rate (target: no later);
//  - Stop while the index is being built (target <= 200 ms);
//  - the whole index with a hot cache and no pacing (target <= 150 ms).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/File.h"
#include "player/engine/PlayEngine.h"
#include "player/output/OffscreenTarget.h"
#include "recording/PrivateFile.h"
#include "tools/synth/SynthMedia.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: bench_recording_open [--file FILE] [--work-dir DIR] [--minutes N] [--rate MBPS]\n"
    "Opens a long 1080p recording through the playback engine with reads paced to\n"
    "a share's rate and prints what reached the first picture and the index.\n"
    "  --file FILE     a recording to open (default: one made in the work folder)\n"
    "  --work-dir DIR  where the recording is made and kept (default: a fresh\n"
    "                  temporary folder, removed at the end)\n"
    "  --minutes N     length of the recording made (default 60)\n"
    "  --rate MBPS     the share's rate in MB/s (default 110)\n"
    "  -h, --help      this text\n";

// One link shared by every reading thread: each read takes its turn on it
// for as long as its bytes need at the rate.
class Link {
 public:
  void SetRate(double bytesPerSecond) { m_bytesPerUs = bytesPerSecond / 1e6; }
  void Take(size_t bytes) {
    m_total += static_cast<int64_t>(bytes);
    if (m_bytesPerUs <= 0) return;
    std::chrono::steady_clock::time_point until;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      const auto now = std::chrono::steady_clock::now();
      m_free = std::max(m_free, now) + std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(bytes) / m_bytesPerUs));
      until = m_free;
    }
    std::this_thread::sleep_until(until);
  }
  int64_t Total() const { return m_total; }
  void ResetTotal() { m_total = 0; }

 private:
  double m_bytesPerUs = 0;
  std::mutex m_mutex;
  std::chrono::steady_clock::time_point m_free{};
  std::atomic<int64_t> m_total{0};
};
Link g_link;
void PacedRead(size_t bytes) { g_link.Take(bytes); }

class Notify : public IPlayNotify {
 public:
  void PostCommand(unsigned, intptr_t) override {}
  void PostMessage(unsigned, uintptr_t, intptr_t) override {}
};

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// One plain sequential read of the file through the paced link, 128 KiB at a
// time as cat(1) reads.
double PlainReadMs(const std::string& path) {
  platform::File f;
  if (!f.Open(path, platform::File::kRead)) return -1;
  std::vector<uint8_t> buf(128 * 1024);
  const auto t = std::chrono::steady_clock::now();
  for (;;) {
    g_link.Take(buf.size());
    if (f.Read(buf.data(), buf.size()) == 0) break;
  }
  return MsSince(t);
}

struct OpenFigures {
  double firstPictureMs = -1;
  int64_t bytesBeforeFirstPicture = -1;
  double indexCompleteMs = -1;  // from Open
  double stopMs = -1;
};

// Plays the file until the index is complete (or, with stopEarly, stops
// once the first picture is on the screen and the index is at work).
OpenFigures PlayOnce(const std::string& path, bool stopEarly) {
  OpenFigures fig;
  output::COffscreenTarget target;
  Notify notify;
  CPlayEngine engine;
  if (!engine.Attach(&target, &notify)) return fig;
  g_link.ResetTotal();
  const auto t = std::chrono::steady_clock::now();
  if (!engine.Open(path.c_str()) || !engine.Play()) return fig;
  if (!target.WaitForPresentCount(1, 20000)) return fig;
  fig.firstPictureMs = MsSince(t);
  fig.bytesBeforeFirstPicture = g_link.Total();
  if (stopEarly) {
    platform::SleepMs(500);
    const auto s = std::chrono::steady_clock::now();
    engine.Stop();
    fig.stopMs = MsSince(s);
    return fig;
  }
  while (engine.IsDurationEstimated() && MsSince(t) < 600'000) platform::SleepMs(5);
  fig.indexCompleteMs = MsSince(t);
  engine.Stop();
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, workDir;
  int minutes = 60;
  double rateMBps = 110;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--file" && (v = value())) {
      file = v;
    } else if (a == "--work-dir" && (v = value())) {
      workDir = v;
    } else if (a == "--minutes" && (v = value()) && std::atoi(v) > 0) {
      minutes = std::atoi(v);
    } else if (a == "--rate" && (v = value()) && std::atof(v) > 0) {
      rateMBps = std::atof(v);
    } else {
      std::fprintf(stderr, "bench_recording_open: unknown or incomplete option %s\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  ::setenv("MORVANE_AUDIO", "null", 1);
  av_log_set_level(AV_LOG_ERROR);

  bool removeWork = false;
  if (file.empty()) {
    if (workDir.empty()) {
      workDir = (fs::temp_directory_path() / ("mv-open-bench-" + std::to_string(::getpid()))).string();
      removeWork = true;
    }
    fs::create_directories(workDir);
    file = workDir + "/hour-1080p.avi";
    if (!fs::exists(file)) {
      std::printf("writing %s (%d min of 1080p25) ...\n", file.c_str(), minutes);
      std::fflush(stdout);
      synth::SyntheticOptions o;
      o.seconds = minutes * 60.0;
      o.width = 1920;
      o.height = 1080;
      o.fps = 25;
      o.gop = 50;
      o.fast = true;
      o.fastStretchSeconds = 4;
      std::string error;
      if (!synth::WriteSynthetic(o, file, &error)) {
        std::fprintf(stderr, "bench_recording_open: %s\n", error.c_str());
        return 1;
      }
    }
  }
  const auto size = static_cast<int64_t>(fs::file_size(file));
  std::printf("recording: %s, %.1f MB\n", file.c_str(), static_cast<double>(size) / 1e6);

  // Hot cache, no pacing: the whole index at once, as the converter and tools take it.
  std::vector<double> runs;
  int64_t duration = 0;
  for (int i = 0; i < 6; ++i) {
    CPrivateFile f;
    const auto t = std::chrono::steady_clock::now();
    if (!f.OpenRecord(file)) {
      std::fprintf(stderr, "bench_recording_open: cannot open %s\n", file.c_str());
      return 1;
    }
    if (i > 0) runs.push_back(MsSince(t));  // the first run warms the cache
    duration = f.m_llDuration;
  }
  std::sort(runs.begin(), runs.end());
  std::printf("whole index, hot cache: median %.1f ms (min %.1f, max %.1f; target <= 150 ms), duration %lld ms\n",
              runs[runs.size() / 2], runs.front(), runs.back(), static_cast<long long>(duration));

  CPrivateFile::SetReadHookForTesting(PacedRead);
  g_link.SetRate(rateMBps * 1e6);
  const double plainMs = PlainReadMs(file);
  std::printf("one plain sequential read at %.0f MB/s: %.0f ms\n", rateMBps, plainMs);
  const OpenFigures play = PlayOnce(file, false);
  std::printf("first picture at %.0f MB/s: %.0f ms after Open (target <= 300 ms), %.2f MB read before it "
              "(target <= 4 MB)\n",
              rateMBps, play.firstPictureMs, static_cast<double>(play.bytesBeforeFirstPicture) / 1e6);
  std::printf("index complete: %.0f ms after Open, %.2f x one plain read (target <= 1)\n", play.indexCompleteMs,
              plainMs > 0 ? play.indexCompleteMs / plainMs : 0.0);
  const OpenFigures stop = PlayOnce(file, true);
  std::printf("stop while indexing: %.1f ms (target <= 200 ms)\n", stop.stopMs);
  CPrivateFile::SetReadHookForTesting(nullptr);

  if (removeWork) fs::remove_all(workDir);
  return 0;
}
