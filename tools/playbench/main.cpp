// morvane-bench: plays one file through the playback engine, headless and in
// real time (null sound device, off-screen surface), carries out the scripted
// seeks, speed changes, pauses and snapshots, and prints one JSON object: what
// opened, how many pictures were decoded, presented and lost, how far pictures
// and sound were apart after each action, how long the first picture, each
// seek and stopping took, CPU, wake-ups and memory.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "player/engine/PlayEngine.h"
#include "player/output/OffscreenTarget.h"
#include "recording/PrivateFile.h"
#include "tools/playbench/PlayLog.h"

namespace {

using playbench::Action;

// One scripted step, at a time counted from the open.
struct Step {
  enum class Kind { Seek, Speed, Pause, Resume, Snapshot, StepBack, Drag } kind = Kind::Seek;
  int64_t llAt = 0;
  int64_t llTarget = 0;  // seek
  int nMode = 0;         // speed; step back: how many steps; drag: how long, ms
  std::string strPath;   // snapshot
  size_t nReport = 0;    // index into the seeks or snapshots reported
};

struct SeekReport {
  int64_t llTarget = 0;
  int64_t llAt = 0;
  bool bAccepted = false;
  int64_t llRequestedAt = -1;
};
struct SnapshotReport {
  std::string strPath;
  bool bOk = false;
};

struct Options {
  std::string strFile;
  int64_t llPlayMs = -1;
  bool bServerSound = false;  // the sound server instead of the null device
  std::vector<Step> steps;  // in the order given
  std::vector<SeekReport> seeks;
  std::vector<SnapshotReport> snapshots;
  // Step back: from the call to the picture before on the screen, each step.
  std::vector<int64_t> stepBackMs;
  int nStepBackFailed = 0;  // refused, or no picture within 3 s
  // A slider drag while paused: a seek asked for every kDragTickMs.
  struct Drag {
    bool bDone = false;
    int64_t llMs = 0;          // how long it lasted
    int nTicks = 0;            // seeks asked for
    int nAccepted = 0;         // taken by the engine (the others came while one was landing)
    int nPictures = 0;         // different pictures presented meanwhile
    std::vector<int64_t> landingMs;  // from the seek each landing answers to its picture on the screen
  } drag;
};

// A seek every this often while the slider is dragged: the pointer's events
// come faster, and the panel keeps only the latest target.
constexpr int64_t kDragTickMs = 40;
// How far the drag moves the target, in ms of the file per ms of dragging:
// the whole of a 20 s file in 4 s of dragging.
constexpr int64_t kDragSpeed = 5;

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: morvane-bench [--play-ms N] [--seek MS@AT]... [--speed MODE@AT]... [--pause AT:MS]...\n"
               "                     [--snapshot PATH@AT]... [--step-back N@AT]... [--drag MS@AT]\n"
               "                     [--sound null|server] FILE\n"
               "Plays FILE through the playback engine in real time, headless, and prints what\n"
               "happened as one JSON object. Times (AT, N) are milliseconds from the open.\n"
               "  --play-ms N         stop after N ms (default: at the end of playback)\n"
               "  --seek MS@AT        seek to MS at AT\n"
               "  --speed MODE@AT     change speed at AT; MODE 0 normal, 1 x0.25, 2 x0.5, 3 x2,\n"
               "                      4 x4 (or the names normal, x0.25, x0.5, x2, x4)\n"
               "  --pause AT:MS       pause at AT for MS, then play again\n"
               "  --snapshot PATH@AT  write the picture shown at AT as a JPEG file\n"
               "  --step-back N@AT    at AT step back N pictures, one after the other, each\n"
               "                      once the one before is on the screen (pauses first)\n"
               "  --drag MS@AT        at AT pause and drag the slider for MS: a seek every 40 ms,\n"
               "                      5 s of the file further each second (wrapping at its end),\n"
               "                      each new target replacing one the engine has not taken\n"
               "  --sound null|server play the sound into the null device (default) or the\n"
               "                      sound server (as the player does; the null device when\n"
               "                      none answers)\n"
               "  -h, --help          this text\n"
               "Exit status: 0 when pictures were presented, 1 when not, 2 for a wrong command line.\n");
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
  if (!ParseInt(s, v) || v < CPlayEngine::kSpeedNormal || v > CPlayEngine::kSpeedQuadruple) return false;
  mode = static_cast<int>(v);
  return true;
}

enum class Parsed { Run, Help, Wrong };

Parsed ParseArgs(int argc, char** argv, Options& o) {
  bool bOptionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v, a, b;
    Step s;
    if (bOptionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!o.strFile.empty()) return Parsed::Wrong;
      o.strFile = arg;
      continue;
    }
    if (arg == "--") {
      bOptionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      return Parsed::Help;
    } else if (arg == "--play-ms") {
      if (!value(v) || !ParseInt(v, o.llPlayMs) || o.llPlayMs < 0) return Parsed::Wrong;
    } else if (arg == "--seek") {
      s.kind = Step::Kind::Seek;
      if (!value(v) || !Split(v, '@', a, b) || !ParseInt(a, s.llTarget) || !ParseInt(b, s.llAt)) return Parsed::Wrong;
      s.nReport = o.seeks.size();
      o.seeks.push_back(SeekReport{s.llTarget, s.llAt, false, -1});
      o.steps.push_back(s);
    } else if (arg == "--speed") {
      s.kind = Step::Kind::Speed;
      if (!value(v) || !Split(v, '@', a, b) || !ParseSpeed(a, s.nMode) || !ParseInt(b, s.llAt)) return Parsed::Wrong;
      o.steps.push_back(s);
    } else if (arg == "--pause") {
      int64_t llFor = 0;
      s.kind = Step::Kind::Pause;
      if (!value(v) || !Split(v, ':', a, b) || !ParseInt(a, s.llAt) || !ParseInt(b, llFor) || llFor < 0) {
        return Parsed::Wrong;
      }
      o.steps.push_back(s);
      s.kind = Step::Kind::Resume;
      s.llAt += llFor;
      o.steps.push_back(s);
    } else if (arg == "--sound") {
      if (!value(v) || (v != "null" && v != "server")) return Parsed::Wrong;
      o.bServerSound = v == "server";
    } else if (arg == "--step-back") {
      int64_t n = 0;
      s.kind = Step::Kind::StepBack;
      if (!value(v) || !Split(v, '@', a, b) || !ParseInt(a, n) || n <= 0 || n > 1000 || !ParseInt(b, s.llAt)) {
        return Parsed::Wrong;
      }
      s.nMode = static_cast<int>(n);
      o.steps.push_back(s);
    } else if (arg == "--drag") {
      int64_t ms = 0;
      s.kind = Step::Kind::Drag;
      if (!value(v) || !Split(v, '@', a, b) || !ParseInt(a, ms) || ms <= 0 || ms > 600'000 || !ParseInt(b, s.llAt)) {
        return Parsed::Wrong;
      }
      s.nMode = static_cast<int>(ms);
      o.steps.push_back(s);
    } else if (arg == "--snapshot") {
      s.kind = Step::Kind::Snapshot;
      if (!value(v) || !Split(v, '@', a, b) || a.empty() || !ParseInt(b, s.llAt)) return Parsed::Wrong;
      s.strPath = a;
      s.nReport = o.snapshots.size();
      o.snapshots.push_back(SnapshotReport{a, false});
      o.steps.push_back(s);
    } else {
      std::fprintf(stderr, "morvane-bench: unknown option %s\n", arg.c_str());
      return Parsed::Wrong;
    }
  }
  if (o.strFile.empty()) return Parsed::Wrong;
  // Carried out in time order; steps at the same time in the order given.
  std::stable_sort(o.steps.begin(), o.steps.end(), [](const Step& x, const Step& y) { return x.llAt < y.llAt; });
  return Parsed::Run;
}

class Notify : public IPlayNotify {
 public:
  void PostCommand(unsigned nCommand, intptr_t) override {
    if (nCommand == engine::kCmdPlaybackEnded) {
      ++m_nEnds;
      m_ended.Set();
    }
  }
  void PostMessage(unsigned, uintptr_t, intptr_t) override {}
  platform::Event m_ended{platform::Event::Mode::Manual, false};
  std::atomic<int> m_nEnds{0};
};

// Pairs the pictures the engine hands the renderer with the presentations the
// surface records (in order), and notes the sound heard at each.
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
    playbench::PictureShown shown;
    shown.llAtMs = p.llTimeMs;
    // A picture the renderer shows while the engine is being stopped must not ask it anything.
    if (!m_bStopping) shown.bHeard = m_engine.GetSoundPlayHead(shown.llHeardMs);
    std::lock_guard lock(m_mutex);
    if (m_llFirstPresent < 0) m_llFirstPresent = p.llTimeMs;
    if (m_pending.empty()) return;
    const engine::PictureInfo info = m_pending.front();
    m_pending.pop_front();
    shown.llPictureMs = info.llTimeMs;
    shown.bKey = info.bKey;
    shown.bFirstAfterSeek = info.bFirstAfterSeek;
    m_shown.push_back(shown);
  }

  void Stopping() { m_bStopping = true; }

  std::vector<playbench::PictureShown> Shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }
  int64_t FirstPresent() {
    std::lock_guard lock(m_mutex);
    return m_llFirstPresent;
  }
  // How many pictures a seek landed on have been presented, and when the last was.
  size_t Landings(int64_t* pllLastAt = nullptr) {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& shown : m_shown) {
      if (!shown.bFirstAfterSeek) continue;
      ++n;
      if (pllLastAt != nullptr) *pllLastAt = shown.llAtMs;
    }
    return n;
  }

 private:
  CPlayEngine& m_engine;
  std::atomic<bool> m_bStopping{false};
  std::mutex m_mutex;
  std::deque<engine::PictureInfo> m_pending;
  std::vector<playbench::PictureShown> m_shown;
  int64_t m_llFirstPresent = -1;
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

std::string OffsetJson(const std::optional<playbench::OffsetStats>& s, bool bSigned) {
  if (!s) return "null";
  char buf[200];
  if (bSigned) {
    std::snprintf(buf, sizeof buf,
                  "{\"mean\": %.1f, \"p95\": %.1f, \"max\": %.1f, \"signed_mean\": %.1f, \"pictures\": %zu}", s->mean,
                  s->p95, s->max, s->signedMean, s->pictures);
  } else {
    std::snprintf(buf, sizeof buf, "{\"mean\": %.1f, \"p95\": %.1f, \"max\": %.1f, \"pictures\": %zu}", s->mean,
                  s->p95, s->max, s->pictures);
  }
  return buf;
}

struct ProcUsage {
  double cpu = 0;  // user + system seconds
  long nVoluntarySwitches = 0;
  long nMaxRssKb = 0;
};

// Voluntary context switches of each thread alive now, by thread id, with
// its name ("main" for the first).
struct ThreadSwitches {
  std::string strName;
  long nSwitches = 0;
};
std::map<long, ThreadSwitches> ThreadUsage() {
  std::map<long, ThreadSwitches> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  const long pid = static_cast<long>(getpid());
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    ThreadSwitches t;
    if (FILE* f = std::fopen((task + "/comm").c_str(), "r")) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, f) != nullptr) t.strName = name;
      std::fclose(f);
      while (!t.strName.empty() && (t.strName.back() == '\n' || t.strName.back() == ' ')) t.strName.pop_back();
    }
    if (tid == pid) t.strName = "main";
    if (FILE* f = std::fopen((task + "/status").c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) t.nSwitches = std::strtol(line + 24, nullptr, 10);
      }
      std::fclose(f);
    }
    out[tid] = t;
  }
  closedir(dir);
  return out;
}

ProcUsage ProcessUsage() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);  // all threads, those that have ended included
  return ProcUsage{static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6,
               ru.ru_nvcsw, ru.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  switch (ParseArgs(argc, argv, o)) {
    case Parsed::Help:
      Usage(stdout);
      return 0;
    case Parsed::Wrong:
      Usage(stderr);
      return 2;
    case Parsed::Run:
      break;
  }
  // Headless: the null sound device plays in real time without a sound server.
  if (!o.bServerSound) ::setenv("MORVANE_AUDIO", "null", 1);

  output::COffscreenTarget target;
  Notify notify;
  auto engine = std::make_unique<CPlayEngine>();
  Watch watch(*engine);
  target.SetPresentCallback([&watch](const output::Presentation& p) { watch.OnPresented(p); });
  engine->SetObserver(&watch);

  std::vector<playbench::ActionTaken> actions;
  const bool bRecording = CPrivateFile::IsRecordFile(o.strFile.c_str());
  const int64_t llOpenAt = platform::NowMs();
  actions.push_back({Action::Open, llOpenAt, true, true});
  const bool bOpened = engine->Attach(&target, &notify) && engine->Open(o.strFile.c_str());
  int64_t llDuration = 0;
  bool bHasAudio = false;
  ProcUsage atPlay, atEnd;
  std::map<long, ThreadSwitches> threadsAtPlay, threadsAtEnd;
  std::string strSoundDevice;
  int64_t llPlayAt = 0, llEndAt = 0;
  if (bOpened) {
    llDuration = engine->GetDuration();
    bHasAudio = engine->HasAudio();
    atPlay = ProcessUsage();
    threadsAtPlay = ThreadUsage();
    llPlayAt = platform::NowMs();
    engine->Play();
    // Without --play-ms the file plays to its end; a generous limit keeps a
    // stuck engine from running forever.
    const int64_t llLimit = o.llPlayMs >= 0 ? o.llPlayMs : llDuration + 30000;
    size_t next = 0;
    for (;;) {
      const int64_t llNow = platform::NowMs() - llOpenAt;
      if (llNow >= llLimit) break;
      if (o.llPlayMs < 0 && notify.m_nEnds > 0) break;
      if (next < o.steps.size() && o.steps[next].llAt <= llNow) {
        const Step& s = o.steps[next++];
        const int64_t llAt = platform::NowMs();
        switch (s.kind) {
          case Step::Kind::Seek: {
            SeekReport& r = o.seeks[s.nReport];
            r.llRequestedAt = llAt;
            r.bAccepted = engine->Seek(s.llTarget);
            actions.push_back({Action::Seek, llAt, true, r.bAccepted});
            break;
          }
          case Step::Kind::Speed:
            engine->SetSpeed(s.nMode);
            actions.push_back({Action::Speed, llAt, s.nMode == CPlayEngine::kSpeedNormal, true,
                               s.nMode == CPlayEngine::kSpeedDouble || s.nMode == CPlayEngine::kSpeedQuadruple});
            break;
          case Step::Kind::Pause:
            engine->Pause();
            actions.push_back({Action::Pause, llAt, true, true});
            break;
          case Step::Kind::Resume:
            engine->Play();
            actions.push_back({Action::Resume, llAt, true, true});
            break;
          case Step::Kind::Snapshot:
            o.snapshots[s.nReport].bOk = engine->Snapshot(s.strPath);
            break;
          case Step::Kind::StepBack:
            actions.push_back({Action::Pause, llAt, true, true});
            for (int i = 0; i < s.nMode; ++i) {
              const size_t nBefore = watch.Landings();
              const int64_t llFrom = platform::NowMs();
              int64_t llLandedAt = -1;
              if (engine->StepBack()) {
                // Measured to the moment the picture before is on the screen.
                while (platform::NowMs() - llFrom < 3000) {
                  if (watch.Landings(&llLandedAt) > nBefore) break;
                  llLandedAt = -1;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
              }
              if (llLandedAt >= 0) {
                o.stepBackMs.push_back(llLandedAt - llFrom);
              } else {
                ++o.nStepBackFailed;
              }
            }
            break;
          case Step::Kind::Drag: {
            engine->Pause();
            actions.push_back({Action::Pause, llAt, true, true});
            Options::Drag& d = o.drag;
            const int64_t llFrom = engine->GetPosition();
            const int64_t llSpan = std::max<int64_t>(llDuration - 1000, 1);
            const size_t nLandedBefore = watch.Landings();
            std::vector<int64_t> acceptedAt;
            const int64_t llStart = platform::NowMs();
            for (int64_t llTick = llStart; llTick - llStart < s.nMode; llTick += kDragTickMs) {
              const int64_t llTarget = (llFrom + (llTick - llStart) * kDragSpeed) % llSpan;
              ++d.nTicks;
              if (engine->Seek(llTarget)) {
                ++d.nAccepted;
                acceptedAt.push_back(platform::NowMs());
              }
              const int64_t llWait = llTick + kDragTickMs - platform::NowMs();
              if (llWait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(llWait));
            }
            const int64_t llEnd = platform::NowMs();
            d.bDone = true;
            d.llMs = llEnd - llStart;
            // The last seek taken lands after the drag; it is not counted.
            const std::vector<playbench::PictureShown> shown = watch.Shown();
            int64_t llLast = -1;
            size_t nLanding = 0;
            for (const auto& p : shown) {
              // A landing answers the latest seek taken before it (one taken
              // while another was still on its way replaces that one).
              if (p.bFirstAfterSeek && nLanding++ >= nLandedBefore) {
                const auto after = std::upper_bound(acceptedAt.begin(), acceptedAt.end(), p.llAtMs);
                if (after != acceptedAt.begin()) d.landingMs.push_back(p.llAtMs - *std::prev(after));
              }
              if (p.llAtMs < llStart || p.llAtMs > llEnd) continue;
              if (p.llPictureMs != llLast) ++d.nPictures;
              llLast = p.llPictureMs;
            }
            break;
          }
        }
        continue;
      }
      // Sleep until the next step or the limit; playing to the end, the end
      // notification wakes it too. Its own wake-ups count against the engine's.
      const int64_t llWake = std::min(llLimit, next < o.steps.size() ? o.steps[next].llAt : llLimit);
      const auto wait = static_cast<uint32_t>(std::max<int64_t>(1, llWake - llNow));
      if (o.llPlayMs < 0) {
        notify.m_ended.Wait(wait);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      }
    }
    atEnd = ProcessUsage();
    threadsAtEnd = ThreadUsage();
    llEndAt = platform::NowMs();
  }
  const engine::EngineCounters counters = engine->GetCounters();
  // The player stops an engine and deletes it at once; both count.
  watch.Stopping();
  const int64_t llStopFrom = platform::NowMs();
  engine->Stop();
  engine.reset();
  const int64_t llStopMs = platform::NowMs() - llStopFrom;
  const size_t nPresented = target.PresentCount();

  const std::vector<playbench::PictureShown> shown = watch.Shown();
  const playbench::Summary summary = playbench::Summarise(actions, shown);

  // Each accepted seek is answered by the first picture of its phase.
  std::vector<const playbench::Phase*> seekPhases;
  for (const auto& p : summary.phases) {
    if (p.after == Action::Seek) seekPhases.push_back(&p);
  }
  const ProcUsage last = ProcessUsage();

  std::string json = "{";
  json += "\"file\": " + JsonString(o.strFile);
  json += ", \"opened\": " + std::string(bOpened ? "true" : "false");
  json += ", \"kind\": " + std::string(bRecording ? "\"recording\"" : "\"container\"");
  json += ", \"has_audio\": " + std::string(bHasAudio ? "true" : "false");
  json += ", \"duration_ms\": " + std::to_string(llDuration);
  json += ", \"pictures_decoded\": " + std::to_string(counters.nPicturesDecoded);
  json += ", \"pictures_presented\": " + std::to_string(nPresented);
  json += ", \"pictures_dropped\": " + std::to_string(summary.llDropped);
  const int64_t llFirst = watch.FirstPresent();
  json += ", \"first_picture_ms\": " + (llFirst >= 0 ? std::to_string(llFirst - llOpenAt) : std::string("null"));
  json += ", \"av_offset_ms\": " + OffsetJson(summary.offset, true);
  json += ", \"phases\": [";
  for (size_t i = 0; i < summary.phases.size(); ++i) {
    const auto& p = summary.phases[i];
    if (i) json += ", ";
    json += "{\"after\": \"" + std::string(playbench::ActionName(p.after)) +
            "\", \"at_ms\": " + std::to_string(p.llAtMs - llOpenAt) +
            ", \"av_offset_ms\": " + OffsetJson(p.offset, false) + "}";
  }
  json += "]";
  json += ", \"seeks\": [";
  size_t nSeekPhase = 0;
  for (size_t i = 0; i < o.seeks.size(); ++i) {
    const auto& s = o.seeks[i];
    const playbench::Phase* p = nullptr;
    if (s.bAccepted && nSeekPhase < seekPhases.size()) p = seekPhases[nSeekPhase++];
    const bool bAnswered = p != nullptr && p->llFirstPictureMs >= 0;
    if (i) json += ", ";
    json += "{\"target_ms\": " + std::to_string(s.llTarget) + ", \"at_ms\": " + std::to_string(s.llAt) +
            ", \"accepted\": " + (s.bAccepted ? "true" : "false") + ", \"latency_ms\": " +
            (bAnswered ? std::to_string(p->llFirstPictureMs - s.llRequestedAt) : std::string("null")) +
            ", \"first_picture_key\": " + (bAnswered ? (p->bFirstKey ? "true" : "false") : "null") + "}";
  }
  json += "]";
  if (!o.stepBackMs.empty() || o.nStepBackFailed > 0) {
    std::vector<int64_t> sorted = o.stepBackMs;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](size_t k) { return sorted.empty() ? std::string("null") : std::to_string(sorted[k]); };
    json += ", \"step_back_ms\": {\"steps\": " + std::to_string(sorted.size()) +
            ", \"failed\": " + std::to_string(o.nStepBackFailed) + ", \"median\": " + at(sorted.size() / 2) +
            ", \"max\": " + at(sorted.empty() ? 0 : sorted.size() - 1) + "}";
  }
  if (o.drag.bDone) {
    const Options::Drag& d = o.drag;
    std::vector<int64_t> sorted = d.landingMs;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](size_t k) { return sorted.empty() ? std::string("null") : std::to_string(sorted[k]); };
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", d.llMs > 0 ? 1000.0 * d.nPictures / static_cast<double>(d.llMs) : 0.0);
    json += ", \"drag\": {\"ms\": " + std::to_string(d.llMs) + ", \"seeks_asked\": " + std::to_string(d.nTicks) +
            ", \"seeks_taken\": " + std::to_string(d.nAccepted) + ", \"pictures\": " + std::to_string(d.nPictures) +
            ", \"pictures_per_s\": " + rate + ", \"landing_ms\": {\"median\": " + at(sorted.size() / 2) +
            ", \"max\": " + at(sorted.empty() ? 0 : sorted.size() - 1) + "}}";
  }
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
  json += ", \"stop_ms\": " + std::to_string(llStopMs);
  char buf[160];
  const double playSeconds = static_cast<double>(llEndAt - llPlayAt) / 1000.0;
  if (bOpened && playSeconds > 0) {
    std::snprintf(buf, sizeof buf, ", \"wakeups_per_s\": %.1f",
                  static_cast<double>(atEnd.nVoluntarySwitches - atPlay.nVoluntarySwitches) / playSeconds);
    // The same by thread name (threads of one name summed; those that ended
    // before the end of playback are not seen).
    std::map<std::string, long> byName;
    for (const auto& [tid, t] : threadsAtEnd) {
      const auto before = threadsAtPlay.find(tid);
      byName[t.strName] += t.nSwitches - (before != threadsAtPlay.end() ? before->second.nSwitches : 0);
    }
    json += buf;
    json += ", \"wakeups_by_thread\": {";
    bool bFirst = true;
    for (const auto& [name, n] : byName) {
      std::snprintf(buf, sizeof buf, "%s%s: %.1f", bFirst ? "" : ", ", JsonString(name).c_str(),
                    static_cast<double>(n) / playSeconds);
      json += buf;
      bFirst = false;
    }
    json += "}";
  } else {
    std::snprintf(buf, sizeof buf, ", \"wakeups_per_s\": null");
    json += buf;
  }
  std::snprintf(buf, sizeof buf, ", \"cpu_s\": %.3f, \"peak_rss_mb\": %.1f", last.cpu,
                static_cast<double>(last.nMaxRssKb) / 1024.0);
  json += buf;
  json += "}";
  std::printf("%s\n", json.c_str());
  return bOpened && nPresented > 0 ? 0 : 1;
}
