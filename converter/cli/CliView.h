#pragma once
// How the command line shows a batch: a live progress line on a terminal
// (the file being converted, or each of the files when several are converted
// at once), otherwise one line per converted file; a line on standard error
// for every file that is skipped, fails or is not converted whole.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "converter/BatchView.h"

class CCliView : public IBatchView {
 public:
  // nWidth: the terminal's width in columns, or 0 to ask the terminal each time.
  CCliView(std::FILE* out, std::FILE* err, bool bLive, int nWidth = 0);

  // The batch job takes at most kMaxFiles at a time; the command line runs
  // longer lists in pieces and shows them as one.
  void BeginPiece(int nFirstIndex, int nTotal);
  // The files as the user named them, for the messages.
  void SetNames(std::vector<std::string> names) { m_names = std::move(names); }
  // A line on standard error, between redraws of the progress bar.
  void Note(const std::string& text);
  // The run is over: a progress line still standing is ended with a newline,
  // so the shell's prompt does not land on it.
  void End();

  void FileStarted(int nIndex, int nCount, const std::string& src, const std::string& dst) override;
  void FileProgress(int nIndex, int64_t llPos, int64_t llMax) override;
  void FileFinished(const BatchFileReport& report) override;
  void LeftoverRemoved(const std::string& path) override;
  void BatchFinished(const BatchSummary& summary) override;

  int Converted() const { return m_nConverted; }
  int Finished() const { return m_nFinished; }

  // The stderr text for a file that did not convert whole (empty for a whole one).
  static std::string Problem(const BatchFileReport& report);
  // "; from 41:15.5, 1.5 s before 41:17 at the key frame there" for a span, else empty.
  static std::string SpanText(const BatchFileReport& report);

 private:
  void ClearLocked();
  void RenderLocked();

  std::mutex m_lock;
  std::FILE* m_out;
  std::FILE* m_err;
  const bool m_bLive;
  const int m_nWidth;
  bool m_bDrawn = false;
  int m_nOffset = 0;
  int m_nTotal = 0;
  struct Active {
    std::string name;
    int64_t pos = 0;
    int64_t max = 0;
  };
  std::map<int, Active> m_active;  // the files being converted, by their number in the whole run
  std::vector<std::string> m_names;
  int m_nConverted = 0;
  int m_nFinished = 0;
};
