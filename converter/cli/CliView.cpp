#include "converter/cli/CliView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>

#include "platform/Paths.h"

namespace {

std::string Seconds(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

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
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int full = static_cast<int>(fraction * width + 0.5);
  return "[" + std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(width - full), '-') + "]";
}

int TerminalWidth(std::FILE* f) {
  winsize ws{};
  if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

}  // namespace

CCliView::CCliView(std::FILE* out, std::FILE* err, bool bLive) : m_out(out), m_err(err), m_bLive(bLive) {}

void CCliView::BeginPiece(int nFirstIndex, int nTotal) {
  std::lock_guard<std::mutex> g(m_lock);
  m_nOffset = nFirstIndex;
  m_nTotal = nTotal;
}

void CCliView::Note(const std::string& text) {
  std::lock_guard<std::mutex> g(m_lock);
  ClearLocked();
  std::fprintf(m_err, "trelkin-cli: %s\n", text.c_str());
  std::fflush(m_err);
  RenderLocked();
}

void CCliView::SetFileRange(int64_t llMax) {
  std::lock_guard<std::mutex> g(m_lock);
  m_llMax = llMax;
  m_llPos = 0;
  RenderLocked();
}

void CCliView::SetFilePos(int64_t llPos) {
  std::lock_guard<std::mutex> g(m_lock);
  m_llPos = llPos;
  RenderLocked();
}

void CCliView::FileStarted(int nIndex, int, const std::string& src, const std::string&) {
  std::lock_guard<std::mutex> g(m_lock);
  m_nIndex = m_nOffset + nIndex;
  m_strName = platform::BaseName(src);
  m_llMax = 0;
  m_llPos = 0;
  RenderLocked();
}

std::string CCliView::Problem(const BatchFileReport& r) {
  const std::string reason = ConvertStatusText(r.status);
  const std::string detail = r.strDetail.empty() ? std::string() : ": " + r.strDetail;
  switch (r.status) {
    case ConvertStatus::kConverted:
      return {};
    case ConvertStatus::kCutShort:
    case ConvertStatus::kStopped:
      return reason + detail + "; " + r.strOutput + " holds the first " + Seconds(r.llConvertedMs) + " of " +
             Seconds(r.llDurationMs);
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
  ++m_nFinished;
  if (r.status == ConvertStatus::kConverted) {
    ++m_nConverted;
    const std::string renamed =
        r.strRenamedFrom.empty() ? std::string() : "; " + r.strRenamedFrom + " was written earlier in this run";
    std::fprintf(m_out, "[%d/%d] %s -> %s (%s%s)\n", m_nOffset + r.nIndex, m_nTotal, source.c_str(),
                 r.strOutput.c_str(), Seconds(r.llConvertedMs).c_str(), renamed.c_str());
    std::fflush(m_out);
  } else {
    std::fprintf(m_err, "trelkin-cli: %s: %s\n", source.c_str(), Problem(r).c_str());
    std::fflush(m_err);
  }
  m_llMax = m_llPos = 0;
}

void CCliView::BatchFinished(const BatchSummary&) {
  std::lock_guard<std::mutex> g(m_lock);
  ClearLocked();
}

void CCliView::ClearLocked() {
  if (!m_bLive || !m_bDrawn) return;
  std::fputs("\r\033[K", m_out);
  std::fflush(m_out);
  m_bDrawn = false;
}

void CCliView::RenderLocked() {
  if (!m_bLive || m_nIndex == 0) return;
  const int width = TerminalWidth(m_out);
  const double file = m_llMax > 0 ? static_cast<double>(m_llPos) / static_cast<double>(m_llMax) : 0.0;
  const double total = m_nTotal > 0 ? (m_nIndex - 1 + std::clamp(file, 0.0, 1.0)) / m_nTotal : 0.0;
  const std::string count = "[" + std::to_string(m_nIndex) + "/" + std::to_string(m_nTotal) + "] ";
  const std::string times = " " + Clock(m_llPos) + "/" + Clock(m_llMax);
  char pct[16];
  std::snprintf(pct, sizeof pct, " %3d%%", static_cast<int>(std::clamp(file, 0.0, 1.0) * 100));
  const std::string totalPart = "  all " + Bar(total, 10);
  const int barWidth = std::clamp(width / 4, 10, 40);
  const int fixed = static_cast<int>(count.size() + times.size() + std::string(pct).size() + totalPart.size()) + barWidth + 3;
  std::string name = m_strName;
  const int room = width - 1 - fixed;
  if (room < 8) name.clear();
  else if (static_cast<int>(name.size()) > room) name = name.substr(0, static_cast<size_t>(room - 3)) + "...";
  std::string line = count + name + " " + Bar(file, barWidth) + pct + times + totalPart;
  if (static_cast<int>(line.size()) >= width) line.resize(static_cast<size_t>(width - 1));
  std::fprintf(m_out, "\r\033[K%s", line.c_str());
  std::fflush(m_out);
  m_bDrawn = true;
}
