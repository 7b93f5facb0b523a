/*
 * Reports a conversion run on a terminal or into a log. Lasting lines go to the output or error
 * stream, and in live mode a single status line is redrawn in place beneath them. Files enter
 * m_active when they start, are updated by progress calls and leave when they finish; the status
 * line is built from that map and the finished count. The callbacks take m_lock, so reports from
 * several threads do not mix. A lasting line is printed between ClearLocked and RenderLocked, both
 * of which expect the lock to be held already.
 */
#include "converter/cli/CliView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>

#include "converter/Span.h"
#include "platform/Paths.h"

namespace {

std::string Seconds(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

// Negative times count as 0. 65000 ms gives "1:05" and 3725000 ms gives "1:02:05"; hours appear
// only from 3600 seconds on.
std::string Clock(int64_t ms) {
  const int64_t s = std::max<int64_t>(ms, 0) / 1000;
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%" PRId64 ":%02d:%02d", s / 3600, int(s / 60 % 60), int(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%d:%02d", int(s / 60), int(s % 60));
  return buf;
}

std::string Bar(double fraction, int width) {
  // Without the clamp, a fraction above 1 would make width - full negative, and the cast would
  // turn it into a huge string length.
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int full = static_cast<int>(fraction * width + 0.5);
  return "[" + std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(width - full), '-') + "]";
}

int TerminalWidth(std::FILE* f) {
  winsize ws{};
  // The query fails when the stream is not a terminal, and some terminals report 0 columns; both
  // cases get 80.
  if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// The longest start of text of at most bytes bytes that does not end inside a
// UTF-8 character: a terminal shows half a character as a replacement mark,
// and a name cut that way is no longer the file's name.
std::string Utf8Prefix(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out. If it is a continuation byte, the cut falls inside a
  // character, so end moves back to that character's first byte, which is then left out too.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

CCliView::CCliView(std::FILE* out, std::FILE* err, bool bLive, int nWidth)
    : m_out(out), m_err(err), m_bLive(bLive), m_nWidth(nWidth) {}

// Callbacks number files within the current piece; the offset turns that into the number in the
// whole run, so index 1 after an offset of 2000 is file 2001. Call it while no file is active,
// since m_active is keyed by the sum. The finished count is not reset and runs on across pieces.
void CCliView::BeginPiece(int nFirstIndex, int nTotal) {
  std::lock_guard<std::mutex> g(m_lock);
  m_nOffset = nFirstIndex;
  m_nTotal = nTotal;
}

void CCliView::Note(const std::string& text) {
  std::lock_guard<std::mutex> g(m_lock);
  // Clearing flushes m_out before anything goes to m_err, so the two streams keep their order on a
  // shared terminal.
  ClearLocked();
  std::fprintf(m_err, "trelkin-cli: %s\n", text.c_str());
  std::fflush(m_err);
  RenderLocked();
}

void CCliView::End() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bLive || !m_bDrawn) return;
  // The newline keeps the last status line on the screen and lets later output start on a fresh
  // line. After BatchFinished has erased the line there is nothing to end.
  std::fputs("\n", m_out);
  std::fflush(m_out);
  m_bDrawn = false;
}

void CCliView::FileStarted(int nIndex, int, const std::string& src, const std::string&) {
  std::lock_guard<std::mutex> g(m_lock);
  const int number = m_nOffset + nIndex;
  m_active[number] = {platform::BaseName(src), 0, 0};
  if (!m_bLive) {
    // A log or a pipe sees which file a long run is on, and which one a
    // crash or a kill stopped at.
    const size_t at = static_cast<size_t>(number - 1);
    // m_names is indexed by the number in the whole run, less one. A position outside it falls
    // back to the path in the report.
    const std::string& source = at < m_names.size() ? m_names[at] : src;
    std::fprintf(m_out, "[%d/%d] converting %s\n", number, m_nTotal, source.c_str());
    std::fflush(m_out);
  }
  RenderLocked();
}

void CCliView::FileProgress(int nIndex, int64_t llPos, int64_t llMax) {
  std::lock_guard<std::mutex> g(m_lock);
  const auto it = m_active.find(m_nOffset + nIndex);
  // Progress for a file that has not started or has already finished is dropped, so it cannot
  // bring back an erased entry.
  if (it == m_active.end()) return;
  it->second.pos = llPos;
  it->second.max = llMax;
  RenderLocked();
}

// Where a span's MP4 begins: at the key frame at or before the time asked.
std::string CCliView::SpanText(const BatchFileReport& r) {
  if (!r.bSpan) return {};
  std::string text = " from " + conv::ElapsedText(r.llSpanStartMs);
  const int64_t early = r.llSpanAskedMs - r.llSpanStartMs;
  if (early > 0)
    text += ", " + Seconds(early) + " before " + conv::ElapsedText(r.llSpanAskedMs) + " at the key frame there";
  return text;
}

// Empty for the two successful outcomes. Statuses that break out of the switch share the last
// line: reason, detail if there is one, and ", skipped". The others word their own message, mostly
// to name the output and what became of it.
std::string CCliView::Problem(const BatchFileReport& r) {
  const std::string reason = ConvertStatusText(r.status);
  const std::string detail = r.strDetail.empty() ? std::string() : ": " + r.strDetail;
  switch (r.status) {
    case ConvertStatus::kConverted:
    case ConvertStatus::kAlreadyConverted:
      return {};
    case ConvertStatus::kCutShort:
      // The recording's length is only known up to the cut, so "X of Y"
      // would claim the MP4 is whole: say what it holds instead.
      return reason + detail + "; " + r.strOutput + " holds the " + Seconds(r.llConvertedMs) + " before it";
    case ConvertStatus::kStopped:
      return reason + detail + "; " + r.strOutput + " holds the first " + Seconds(r.llConvertedMs) + " of " +
             (r.bDurationEstimated ? "about " : "") + Seconds(r.llDurationMs);
    case ConvertStatus::kNotMp4:
      return "the output name " + r.strOutput + " does not end in .mp4 (only names with .avi become .mp4), skipped";
    case ConvertStatus::kSameFile:
      return "would overwrite its input (" + r.strOutput + (r.strDetail.empty() ? "" : ": " + r.strDetail) +
             "), skipped";
    case ConvertStatus::kCreateOutput:
      return "cannot create the output " + r.strOutput + detail;
    case ConvertStatus::kOutputReadOnly:
      return r.strOutput + " is read-only: it is left as it is, skipped";
    case ConvertStatus::kWriteFailed:
      return "writing the output failed" + detail + "; nothing was left at " + r.strOutput;
    case ConvertStatus::kOutsideRecording:
      // A detail replaces the general reason here; without one the shared ending is used.
      if (!r.strDetail.empty()) return r.strDetail + ", skipped";
      break;
    case ConvertStatus::kNotRecording:
    case ConvertStatus::kCannotRead:
    case ConvertStatus::kNoVideo:
    case ConvertStatus::kAudioSetup:
    case ConvertStatus::kBadPath:
    case ConvertStatus::kNone:
      break;
  }
  return reason + detail + ", skipped";
}

void CCliView::FileFinished(const BatchFileReport& r) {
  std::lock_guard<std::mutex> g(m_lock);
  ClearLocked();
  const size_t at = static_cast<size_t>(m_nOffset + r.nIndex - 1);
  const std::string& source = at < m_names.size() ? m_names[at] : r.strSource;
  // Counting the file and erasing its entry under one lock moves its share from partial to whole,
  // so the total bar never counts it twice.
  ++m_nFinished;
  m_active.erase(m_nOffset + r.nIndex);
  if (r.status == ConvertStatus::kAlreadyConverted) {
    // An MP4 that already existed counts as a success as well. Recordings cut short or stopped do
    // not, though they may leave an output.
    ++m_nConverted;
    std::fprintf(m_out, "[%d/%d] %s: already converted as %s, skipped\n", m_nOffset + r.nIndex, m_nTotal,
                 source.c_str(), r.strOutput.c_str());
    std::fflush(m_out);
  } else if (r.status == ConvertStatus::kConverted) {
    ++m_nConverted;
    // Both remarks can apply to one file; each brings its own "; " so they join in either
    // combination.
    std::string renamed;
    if (!r.strRenamedFrom.empty())
      renamed = "; " + r.strRenamedFrom +
                (r.bRenamedForThisRun ? " was written earlier in this run" : " holds another recording of that name");
    if (!r.strTakenMeanwhile.empty())
      renamed += "; " + r.strTakenMeanwhile + " appeared while converting and is left as it is";
    std::fprintf(m_out, "[%d/%d] %s -> %s (%s%s%s)\n", m_nOffset + r.nIndex, m_nTotal, source.c_str(),
                 r.strOutput.c_str(), Seconds(r.llConvertedMs).c_str(), SpanText(r).c_str(), renamed.c_str());
    std::fflush(m_out);
  } else {
    std::fprintf(m_err, "trelkin-cli: %s: %s\n", source.c_str(), Problem(r).c_str());
    std::fflush(m_err);
  }
  // Printed in addition to the result line, whatever the status was.
  if (!r.strWarning.empty()) {
    std::fprintf(m_err, "trelkin-cli: %s: warning: %s\n", source.c_str(), r.strWarning.c_str());
    std::fflush(m_err);
  }
  RenderLocked();
}

void CCliView::LeftoverRemoved(const std::string& path) {
  std::lock_guard<std::mutex> g(m_lock);
  ClearLocked();
  std::fprintf(m_out, "removed %s, left by a conversion that was stopped\n", path.c_str());
  std::fflush(m_out);
  RenderLocked();
}

void CCliView::BatchFinished(const BatchSummary&) {
  std::lock_guard<std::mutex> g(m_lock);
  ClearLocked();
}

// Returns to the first column and erases to the end of the row. That removes one row only, which
// is why RenderLocked keeps its line shorter than the terminal.
void CCliView::ClearLocked() {
  if (!m_bLive || !m_bDrawn) return;
  std::fputs("\r\033[K", m_out);
  std::fflush(m_out);
  m_bDrawn = false;
}

namespace {
// An unknown length (max of 0) counts as no progress, which also avoids dividing by zero.
double Fraction(int64_t pos, int64_t max) {
  return max > 0 ? std::clamp(static_cast<double>(pos) / static_cast<double>(max), 0.0, 1.0) : 0.0;
}
// A name cut to at most room bytes, with "..." where it was cut; empty when
// there is no room for a useful part of it.
std::string Fit(const std::string& name, int room) {
  // Lengths are in bytes. A 20-byte name with room 12 keeps up to 9 bytes plus "..."; with room 7,
  // or a negative one, it becomes empty.
  if (static_cast<int>(name.size()) <= room) return name;
  if (room < 8) return {};
  return Utf8Prefix(name, static_cast<size_t>(room - 3)) + "...";
}
}  // namespace

void CCliView::RenderLocked() {
  if (!m_bLive || m_active.empty()) return;
  const int width = m_nWidth > 0 ? m_nWidth : TerminalWidth(m_out);
  // Running files add their fractions: 2 finished and one half done out of 5 give 2.5 / 5, a
  // half-full bar.
  double done = m_nFinished;
  for (const auto& [index, a] : m_active) done += Fraction(a.pos, a.max);
  const double total = m_nTotal > 0 ? done / m_nTotal : 0.0;
  const std::string totalPart = "  all " + Bar(total, 10);
  std::string line;
  if (m_active.size() == 1) {
    const auto& [index, a] = *m_active.begin();
    const double file = Fraction(a.pos, a.max);
    const std::string count = "[" + std::to_string(index) + "/" + std::to_string(m_nTotal) + "] ";
    const std::string times = " " + Clock(a.pos) + "/" + Clock(a.max);
    char pct[16];
    std::snprintf(pct, sizeof pct, " %3d%%", static_cast<int>(file * 100));
    // The name matters most: on a narrow terminal the whole run's bar goes
    // first, then the times, then the file's bar, before the name is cut.
    const int nameWant = std::min(static_cast<int>(a.name.size()), 24);
    // Bytes left for the name with the given parts shown. The 3 covers the bar's leading blank and
    // its brackets, and the 1 keeps the last column free so the line does not wrap.
    auto room = [&](bool withTotal, bool withTimes, int barWidth) {
      const size_t fixed = count.size() + std::string(pct).size() + (withTimes ? times.size() : 0) +
                           (withTotal ? totalPart.size() : 0) + (barWidth > 0 ? static_cast<size_t>(barWidth) + 3 : 0);
      return width - 1 - static_cast<int>(fixed);
    };
    bool withTotal = true, withTimes = true;
    int barWidth = std::clamp(width / 4, 10, 40);
    // Each test sees what the previous one dropped. At width 80 with "[3/12] ", times like
    // "1:05/2:10" and a 20-wide bar, 16 bytes remain; a 24-byte name drops the total, which frees
    // 18 and is enough.
    if (room(withTotal, withTimes, barWidth) < nameWant) withTotal = false;
    if (room(withTotal, withTimes, barWidth) < nameWant) withTimes = false;
    if (room(withTotal, withTimes, barWidth) < nameWant) barWidth = 0;
    line = count + Fit(a.name, room(withTotal, withTimes, barWidth)) +
           (barWidth > 0 ? " " + Bar(file, barWidth) : std::string()) + pct + (withTimes ? times : std::string()) +
           (withTotal ? totalPart : std::string());
  } else {
    // Several at once: each file's number, name and share done, as many as fit.
    const std::string count = "[" + std::to_string(m_nFinished) + "/" + std::to_string(m_nTotal) + " done] ";
    const int room = width - 1 - static_cast<int>(count.size() + totalPart.size());
    // Equal shares of the row; at least two files are active here, so the divisor is not zero. At
    // width 80 with "[0/5 done] " and three files, each gets 16: after "#1 ", " 45%" and the gap,
    // 7 are left, so longer names vanish and only number and share show.
    const int each = room / static_cast<int>(m_active.size());
    std::string files;
    for (const auto& [index, a] : m_active) {
      char pct[16];
      std::snprintf(pct, sizeof pct, " %d%%", static_cast<int>(Fraction(a.pos, a.max) * 100));
      const std::string head = "#" + std::to_string(index) + " ";
      const std::string name = Fit(a.name, each - static_cast<int>(head.size() + std::string(pct).size()) - 2);
      files += (files.empty() ? "" : "  ") + head + name + pct;
    }
    line = count + files + totalPart;
  }
  // Last resort when even the shortened parts are too long, as with many files at once; a wrapped
  // line could not be erased by ClearLocked.
  if (static_cast<int>(line.size()) >= width) line = Utf8Prefix(line, static_cast<size_t>(std::max(width - 1, 0)));
  std::fprintf(m_out, "\r\033[K%s", line.c_str());
  // The line has no newline, so it might stay in the stream's buffer without the flush.
  std::fflush(m_out);
  m_bDrawn = true;
}
