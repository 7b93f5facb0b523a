#pragma once
// What morvane-bench saw, and the figures it draws from it. The bench records
// every action it took and every picture presented (with the sound heard at
// that moment) while playing; the figures are worked out afterwards from that
// record alone, so they can be checked against a record made by hand.
//
// A phase starts with the open and with every seek, speed change and resume.
// Its A/V offset is taken at normal speed only, from 300 ms after the first
// picture of the phase (for a seek: the first picture the engine marks as the
// answer to it) until the next action, or a pause, ends it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace playbench {

enum class Action { Open, Seek, Speed, Pause, Resume };

struct ActionTaken {
  Action kind = Action::Open;
  int64_t llAtMs = 0;        // clock time it was taken
  bool bNormalSpeed = true;  // speed changes: the new speed is normal
  bool bAccepted = true;     // seeks: the engine took it (a refused seek changes nothing)
  bool bFaster = false;      // speed changes: the new speed is above normal
};

struct PictureShown {
  int64_t llAtMs = 0;       // clock time it was presented
  int64_t llPictureMs = 0;  // its time on the playback clock
  bool bKey = false;
  bool bFirstAfterSeek = false;
  bool bHeard = false;      // the sound output had a play head then
  int64_t llHeardMs = 0;    // ... and this was it
};

struct OffsetStats {
  double mean = 0, p95 = 0, max = 0, signedMean = 0;
  size_t pictures = 0;
};

struct Phase {
  Action after = Action::Open;  // Open, Seek, Speed or Resume
  int64_t llAtMs = 0;
  int64_t llFirstPictureMs = -1;  // clock time of its first picture; -1: none came
  bool bFirstKey = false;
  std::optional<OffsetStats> offset;
};

struct Summary {
  std::vector<Phase> phases;
  std::optional<OffsetStats> offset;  // over every phase's measured pictures
  int64_t llDropped = 0;
};

// Offsets are not taken in the first moments of a phase, while the clocks settle.
inline constexpr int64_t kSettleMs = 300;
// A step forward this long between two pictures is a jump in the source's own
// clock, not pictures lost.
inline constexpr int64_t kClockJumpMs = 3000;

inline std::optional<OffsetStats> Stats(const std::vector<double>& signedOffsets) {
  if (signedOffsets.empty()) return std::nullopt;
  std::vector<double> abs;
  double sum = 0, signedSum = 0;
  for (const double d : signedOffsets) {
    abs.push_back(std::fabs(d));
    sum += std::fabs(d);
    signedSum += d;
  }
  std::sort(abs.begin(), abs.end());
  const size_t n = abs.size();
  const size_t p95 = std::min(n - 1, static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1);
  return OffsetStats{sum / static_cast<double>(n), abs[p95], abs.back(), signedSum / static_cast<double>(n), n};
}

inline const char* ActionName(Action a) {
  switch (a) {
    case Action::Open: return "open";
    case Action::Seek: return "seek";
    case Action::Speed: return "speed";
    case Action::Pause: return "pause";
    case Action::Resume: return "resume";
  }
  return "?";
}

// actions in the order taken, pictures in the order presented.
inline Summary Summarise(const std::vector<ActionTaken>& actions, const std::vector<PictureShown>& shown) {
  Summary out;
  struct Span {
    size_t phase;
    int64_t from, to;  // clock times that belong to the phase
    int64_t measureTo;  // a pause ends the measuring early
    bool bNormal;
    bool bFaster;
  };
  std::vector<Span> spans;
  bool bNormal = true;
  bool bFaster = false;
  for (const ActionTaken& a : actions) {
    if (a.kind == Action::Seek && !a.bAccepted) continue;
    if (a.kind == Action::Speed) {
      bNormal = a.bNormalSpeed;
      bFaster = a.bFaster;
    }
    if (a.kind == Action::Pause) {
      if (!spans.empty()) spans.back().measureTo = std::min(spans.back().measureTo, a.llAtMs);
      continue;
    }
    if (!spans.empty()) {
      spans.back().to = a.llAtMs;
      spans.back().measureTo = std::min(spans.back().measureTo, a.llAtMs);
    }
    out.phases.push_back(Phase{a.kind, a.llAtMs, -1, false, std::nullopt});
    spans.push_back(Span{out.phases.size() - 1, a.llAtMs, INT64_MAX, INT64_MAX, bNormal, bFaster});
  }

  std::vector<double> all;
  for (const Span& s : spans) {
    Phase& p = out.phases[s.phase];
    std::vector<double> offsets;
    for (const PictureShown& pic : shown) {
      if (pic.llAtMs < s.from || pic.llAtMs >= s.to) continue;
      if (p.llFirstPictureMs < 0) {
        // Pictures of the old position may still come after a seek is asked for.
        if (p.after == Action::Seek && !pic.bFirstAfterSeek) continue;
        p.llFirstPictureMs = pic.llAtMs;
        p.bFirstKey = pic.bKey;
      }
      if (!s.bNormal || !pic.bHeard) continue;
      if (pic.llAtMs < p.llFirstPictureMs + kSettleMs || pic.llAtMs >= s.measureTo) continue;
      offsets.push_back(static_cast<double>(pic.llPictureMs - pic.llHeardMs));
    }
    p.offset = Stats(offsets);
    all.insert(all.end(), offsets.begin(), offsets.end());
  }
  out.offset = Stats(all);

  // Lost pictures show as holes in the run of picture times within a phase; a
  // step across an action (a seek, a resume) or a jump in the source's clock is
  // none, nor are the pictures left out on purpose faster than normal speed.
  std::vector<int64_t> steps;  // between pictures shown one after the other, where every picture is shown
  {
    size_t span = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
      const PictureShown& a = shown[i - 1];
      const PictureShown& b = shown[i];
      while (span + 1 < spans.size() && spans[span + 1].from <= a.llAtMs) ++span;
      if (span + 1 < spans.size() && spans[span + 1].from <= b.llAtMs) continue;
      if (b.bFirstAfterSeek || (!spans.empty() && spans[span].bFaster)) continue;
      const int64_t d = b.llPictureMs - a.llPictureMs;
      if (d > 0 && d <= kClockJumpMs) steps.push_back(d);
    }
  }
  if (!steps.empty()) {
    // The source's picture period: the median step, so that a few lost
    // pictures do not change it.
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const int64_t period = sorted[sorted.size() / 2];
    for (const int64_t d : steps) {
      out.llDropped += std::max<int64_t>(0, std::llround(static_cast<double>(d) / static_cast<double>(period)) - 1);
    }
  }
  return out;
}

}  // namespace playbench
