// morvane-bench: plays one file through the playback engine, headless and in
// real time (null sound device, off-screen surface), and prints one JSON object:
// what opened, how many pictures were decoded and presented, how far pictures
// and sound were apart, how long the first picture and each seek took, CPU and
// memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "player/engine/PlayEngine.h"
#include "player/output/OffscreenTarget.h"
#include "recording/PrivateFile.h"

namespace {

struct SeekAction {
  int64_t llAt = 0;
  int64_t llTarget = 0;
  bool bDone = false;
  bool bAccepted = false;
  int64_t llRequestedAt = -1;
  std::optional<int64_t> llLatency;
  std::optional<bool> bFirstKey;
};
struct SpeedAction {
  int64_t llAt = 0;
  int nMode = 0;
  bool bDone = false;
};
struct PauseAction {
  int64_t llAt = 0;
  int64_t llFor = 0;
  bool bPaused = false;
  bool bDone = false;
};
struct SnapshotAction {
  int64_t llAt = 0;
  std::string strPath;
  bool bDone = false;
  bool bOk = false;
};

struct Options {
  std::string strFile;
  int64_t llPlayMs = -1;
  std::vector<SeekAction> seeks;
  std::vector<SpeedAction> speeds;
  std::vector<PauseAction> pauses;
  std::vector<SnapshotAction> snapshots;
};

void Usage() {
  std::fprintf(stderr,
               "usage: morvane-bench [--play-ms N] [--seek MS@AT]... [--speed MODE@AT]... [--pause AT:MS]...\n"
               "                     [--snapshot PATH@AT]... FILE\n"
               "  MODE: 0 normal, 1 x0.25, 2 x0.5, 3 x2, 4 x4 (or the names)\n");
}

bool ParseInt(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return false;
  out = v;
  return true;
}

// "A<sep>B" split at the last separator (a path may hold the separator too).
bool Split(const std::string& s, char sep, std::string& a, std::string& b) {
  const auto at = s.rfind(sep);
  if (at == std::string::npos) return false;
  a = s.substr(0, at);
  b = s.substr(at + 1);
  return true;
}

bool ParseSpeed(const std::string& s, int& mode) {
  static const struct {
    const char* name;
    int mode;
  } kNames[] = {{"normal", 0}, {"x1", 0}, {"x0.25", 1}, {"x0.5", 2}, {"x2", 3}, {"x4", 4}};
  for (const auto& n : kNames) {
    if (s == n.name) {
      mode = n.mode;
      return true;
    }
  }
  int64_t v = 0;
  if (!ParseInt(s, v)) return false;
  mode = static_cast<int>(v);
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v, a, b;
    if (arg == "--play-ms") {
      if (!value(v) || !ParseInt(v, o.llPlayMs)) return false;
    } else if (arg == "--seek") {
      SeekAction s;
      if (!value(v) || !Split(v, '@', a, b) || !ParseInt(a, s.llTarget) || !ParseInt(b, s.llAt)) return false;
      o.seeks.push_back(s);
    } else if (arg == "--speed") {
      SpeedAction s;
      if (!value(v) || !Split(v, '@', a, b) || !ParseSpeed(a, s.nMode) || !ParseInt(b, s.llAt)) return false;
      o.speeds.push_back(s);
    } else if (arg == "--pause") {
      PauseAction p;
      if (!value(v) || !Split(v, ':', a, b) || !ParseInt(a, p.llAt) || !ParseInt(b, p.llFor)) return false;
      o.pauses.push_back(p);
    } else if (arg == "--snapshot") {
      SnapshotAction s;
      if (!value(v) || !Split(v, '@', a, b) || a.empty() || !ParseInt(b, s.llAt)) return false;
      s.strPath = a;
      o.snapshots.push_back(s);
    } else if (arg == "-h" || arg == "--help") {
      return false;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (o.strFile.empty()) {
      o.strFile = arg;
    } else {
      return false;
    }
  }
  return !o.strFile.empty();
}

class Notify : public IPlayNotify {
 public:
  void PostCommand(unsigned nCommand, intptr_t) override {
    if (nCommand == engine::kCmdPlaybackEnded) {
      ++m_nEnds;
      m_ended.Set();
    }
  }
  void PostMessage(unsigned nMessage, uintptr_t, intptr_t) override {
    if (nMessage == engine::kMsgReaderDone) m_bReaderDone = true;
  }
  platform::Event m_ended{platform::Event::Mode::Manual, false};
  std::atomic<int> m_nEnds{0};
  std::atomic<bool> m_bReaderDone{false};
};

// Pairs the pictures the engine hands the renderer with the presentations the
// surface records (in order), and measures each against the sound heard then.
class Watch : public engine::IPlayObserver {
 public:
  explicit Watch(CPlayEngine& e) : m_engine(e) {}

  void OnPictureSubmitting(const engine::PictureInfo& info) override {
    std::lock_guard lock(m_mutex);
    m_pending.push_back(info);
  }
  void OnPictureRefused(const engine::PictureInfo&) override {
    std::lock_guard lock(m_mutex);
    if (!m_pending.empty()) m_pending.pop_back();
  }
  void OnRendererClearing() override {
    std::lock_guard lock(m_mutex);
    m_pending.clear();
  }

  void OnPresented(const output::Presentation& p) {
    int64_t llHeard = 0;
    const bool bHeard = m_engine.GetSoundPlayHead(llHeard);
    std::lock_guard lock(m_mutex);
    if (m_llFirstPresent < 0) m_llFirstPresent = p.llTimeMs;
    if (m_pending.empty()) return;
    const engine::PictureInfo info = m_pending.front();
    m_pending.pop_front();
    if (info.bFirstAfterSeek) m_afterSeek.push_back({p.llTimeMs, info.bKey});
    if (bHeard && m_bMeasure && p.llTimeMs >= m_llMeasureFrom) {
      m_offsets.push_back(static_cast<double>(std::llabs(info.llTimeMs - llHeard)));
      m_signed.push_back(static_cast<double>(info.llTimeMs - llHeard));
    }
  }

  // Offsets are only taken while sound plays at its own speed, and not in the
  // first second of playback or after a seek, while the clocks settle.
  void SetMeasuring(bool bOn) {
    std::lock_guard lock(m_mutex);
    m_bMeasure = bOn;
  }
  void SettleUntil(int64_t llMs) {
    std::lock_guard lock(m_mutex);
    m_llMeasureFrom = std::max(m_llMeasureFrom, llMs);
  }

  struct AfterSeek {
    int64_t llAt;
    bool bKey;
  };
  std::vector<AfterSeek> AfterSeeks() {
    std::lock_guard lock(m_mutex);
    return m_afterSeek;
  }
  int64_t FirstPresent() {
    std::lock_guard lock(m_mutex);
    return m_llFirstPresent;
  }
  std::vector<double> Offsets() {
    std::lock_guard lock(m_mutex);
    return m_offsets;
  }
  double SignedMean() {
    std::lock_guard lock(m_mutex);
    double sum = 0;
    for (const double d : m_signed) sum += d;
    return m_signed.empty() ? 0 : sum / static_cast<double>(m_signed.size());
  }

 private:
  CPlayEngine& m_engine;
  std::mutex m_mutex;
  std::deque<engine::PictureInfo> m_pending;
  std::vector<AfterSeek> m_afterSeek;
  std::vector<double> m_offsets;
  std::vector<double> m_signed;  // picture minus sound: positive when the picture is early
  int64_t m_llFirstPresent = -1;
  int64_t m_llMeasureFrom = 0;
  bool m_bMeasure = true;
};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

template <typename T>
std::string OrNull(const std::optional<T>& v) {
  if (!v) return "null";
  if constexpr (std::is_same_v<T, bool>) {
    return *v ? "true" : "false";
  } else {
    return std::to_string(*v);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    Usage();
    return 2;
  }
  // Headless: the null sound device plays in real time without a sound server.
  ::setenv("MORVANE_AUDIO", "null", 1);

  output::COffscreenTarget target;
  Notify notify;
  auto engine = std::make_unique<CPlayEngine>();
  Watch watch(*engine);
  target.SetPresentCallback([&watch](const output::Presentation& p) { watch.OnPresented(p); });
  engine->SetObserver(&watch);

  const bool bRecording = CPrivateFile::IsRecordFile(o.strFile.c_str());
  const int64_t llOpenAt = platform::NowMs();
  watch.SettleUntil(llOpenAt + 1000);
  bool bOpened = engine->Attach(&target, &notify) && engine->Open(o.strFile.c_str());
  int64_t llDuration = 0;
  bool bHasAudio = false;
  if (bOpened) {
    llDuration = engine->GetDuration();
    bHasAudio = engine->HasAudio();
    engine->Play();
    // Without --play-ms the file plays to its end; a generous limit keeps a
    // stuck engine from running forever.
    const int64_t llLimit = o.llPlayMs >= 0 ? o.llPlayMs : llDuration + 30000;
    for (;;) {
      const int64_t llNow = platform::NowMs() - llOpenAt;
      if (llNow >= llLimit) break;
      if (o.llPlayMs < 0 && notify.m_nEnds > 0) break;
      for (auto& s : o.seeks) {
        if (s.bDone || llNow < s.llAt) continue;
        s.bDone = true;
        s.llRequestedAt = platform::NowMs();
        s.bAccepted = engine->Seek(s.llTarget);
        if (s.bAccepted) watch.SettleUntil(s.llRequestedAt + 1000);
      }
      for (auto& s : o.speeds) {
        if (s.bDone || llNow < s.llAt) continue;
        s.bDone = true;
        engine->SetSpeed(s.nMode);
        watch.SetMeasuring(s.nMode == 0);
        if (s.nMode == 0) watch.SettleUntil(platform::NowMs() + 1000);
      }
      for (auto& p : o.pauses) {
        if (!p.bPaused && llNow >= p.llAt) {
          p.bPaused = true;
          engine->Pause();
          watch.SetMeasuring(false);
        }
        if (p.bPaused && !p.bDone && llNow >= p.llAt + p.llFor) {
          p.bDone = true;
          engine->Play();
          watch.SetMeasuring(true);
          watch.SettleUntil(platform::NowMs() + 1000);
        }
      }
      for (auto& s : o.snapshots) {
        if (s.bDone || llNow < s.llAt) continue;
        s.bDone = true;
        s.bOk = engine->Snapshot(s.strPath);
      }
      // A plain sleep: a wait on an event would be woken by every event the
      // engine raises, and its CPU would count against the engine's.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const engine::EngineCounters counters = engine->GetCounters();
  engine->Stop();
  engine.reset();
  const size_t nPresented = target.PresentCount();

  // Each accepted seek is answered by the first picture shown after it.
  const auto afterSeeks = watch.AfterSeeks();
  size_t nNext = 0;
  for (auto& s : o.seeks) {
    if (!s.bAccepted) continue;
    while (nNext < afterSeeks.size() && afterSeeks[nNext].llAt < s.llRequestedAt) ++nNext;
    if (nNext < afterSeeks.size()) {
      s.llLatency = afterSeeks[nNext].llAt - s.llRequestedAt;
      s.bFirstKey = afterSeeks[nNext].bKey;
      ++nNext;
    }
  }

  std::vector<double> offsets = watch.Offsets();
  std::sort(offsets.begin(), offsets.end());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;

  std::string json = "{";
  json += "\"file\": " + JsonString(o.strFile);
  json += ", \"opened\": " + std::string(bOpened ? "true" : "false");
  json += ", \"kind\": " + std::string(bRecording ? "\"recording\"" : "\"container\"");
  json += ", \"has_audio\": " + std::string(bHasAudio ? "true" : "false");
  json += ", \"duration_ms\": " + std::to_string(llDuration);
  json += ", \"pictures_decoded\": " + std::to_string(counters.nPicturesDecoded);
  json += ", \"pictures_presented\": " + std::to_string(nPresented);
  const int64_t llFirst = watch.FirstPresent();
  json += ", \"first_picture_ms\": " + (llFirst >= 0 ? std::to_string(llFirst - llOpenAt) : std::string("null"));
  if (offsets.empty()) {
    json += ", \"av_offset_ms\": null";
  } else {
    double sum = 0;
    for (const double d : offsets) sum += d;
    const size_t p95 = std::min(offsets.size() - 1, static_cast<size_t>(std::ceil(0.95 * offsets.size())) - 1);
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "{\"mean\": %.1f, \"p95\": %.1f, \"max\": %.1f, \"signed_mean\": %.1f, \"pictures\": %zu}",
                  sum / static_cast<double>(offsets.size()), offsets[p95], offsets.back(), watch.SignedMean(),
                  offsets.size());
    json += ", \"av_offset_ms\": " + std::string(buf);
  }
  json += ", \"seeks\": [";
  for (size_t i = 0; i < o.seeks.size(); ++i) {
    const auto& s = o.seeks[i];
    if (i) json += ", ";
    json += "{\"target_ms\": " + std::to_string(s.llTarget) + ", \"at_ms\": " + std::to_string(s.llAt) +
            ", \"accepted\": " + (s.bAccepted ? "true" : "false") + ", \"latency_ms\": " + OrNull(s.llLatency) +
            ", \"first_picture_key\": " + OrNull(s.bFirstKey) + "}";
  }
  json += "]";
  if (!o.snapshots.empty()) {
    json += ", \"snapshots\": [";
    for (size_t i = 0; i < o.snapshots.size(); ++i) {
      if (i) json += ", ";
      json += "{\"path\": " + JsonString(o.snapshots[i].strPath) +
              ", \"written\": " + (o.snapshots[i].bOk ? "true" : "false") + "}";
    }
    json += "]";
  }
  json += ", \"end_posted\": " + std::string(notify.m_nEnds > 0 ? "true" : "false");
  json += ", \"end_posts\": " + std::to_string(notify.m_nEnds.load());
  char buf[96];
  std::snprintf(buf, sizeof buf, ", \"cpu_s\": %.3f, \"peak_rss_mb\": %.1f", cpu, static_cast<double>(ru.ru_maxrss) / 1024.0);
  json += buf;
  json += "}";
  std::printf("%s\n", json.c_str());
  return bOpened && nPresented > 0 ? 0 : 1;
}
