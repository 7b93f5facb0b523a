#pragma once
// What a batch conversion shows, and to whom: the converter window draws it
// with its progress bars, labels and buttons; the command line prints it.
//
// Threads: the progress, label and report calls come from the batch's worker
// thread (from several threads when files are converted in parallel); SetButtons also from the thread that calls CConvertBatch's
// operations. An implementation hands each change to its own UI thread
// (queued, never waiting on that thread: the window's thread may be waiting
// for the worker to end when it closes). No call comes after
// CConvertBatch::OnDestroy (or the destructor) has returned.
#include <cstdint>
#include <string>

#include "converter/ConvertEngine.h"

// Enabled state of the four buttons of the converter window.
struct BatchButtons {
  bool bSelectFiles = true;   // choose the recordings
  bool bSelectFolder = true;  // choose the output folder
  bool bStart = false;        // start the batch
  bool bStop = false;         // stop after the current file
  bool operator==(const BatchButtons&) const = default;
};

// How one file of a batch went.
struct BatchFileReport {
  int nIndex = 0;  // 1-based position in the batch
  int nCount = 0;  // files in the batch
  std::string strSource;
  std::string strOutput;
  // The output's own name, when an earlier file of the batch wrote it (this
  // run), or when it holds the MP4 of another recording of the same name.
  std::string strRenamedFrom;
  bool bRenamedForThisRun = false;
  // The output's name, when a file appeared under it while converting (another
  // process's): strOutput is then the next free numbered name.
  std::string strTakenMeanwhile;
  ConvertStatus status = ConvertStatus::kNone;
  std::string strDetail;      // the system's reason, when there is one
  std::string strWarning;     // what the user should know about an MP4 written, or empty
  int64_t llConvertedMs = 0;  // recording time reached: the MP4's length
  int64_t llDurationMs = 0;   // the recording's duration from its first key frame, or the span's
                              // length from its key frame (0 when it did not open)
  bool bDurationEstimated = false;  // stopped before the end: llDurationMs is estimated by the bytes read
  // A span: where it was asked to begin and where the MP4 begins (its key
  // frame, at or before), both in ms on the recording's time line.
  bool bSpan = false;
  int64_t llSpanAskedMs = 0;
  int64_t llSpanStartMs = 0;
};

struct BatchSummary {
  int nCount = 0;      // files in the batch
  int nConverted = 0;  // whole recordings in MP4 files (also those converted before, when skipped as such)
  int nFailed = 0;     // skipped, failed, cut short or stopped early
  int nNotStarted = 0; // left out after a stop, or all of them when the batch was refused
  bool bRefused = false;  // no files, or more than CConvertBatch::kMaxFiles
  bool bStopped = false;  // a stop was asked for
};

class IBatchView {
 public:
  virtual ~IBatchView() = default;

  // The window's bars, labels and buttons; a view without them (the command
  // line, a clip cut in the player) leaves these as they are.
  // Upper bar: the current file by recording time (milliseconds), range
  // 0..max. A recording's length is known once it has been read to its end:
  // until then max is an estimate, set again as it changes.
  virtual void SetFileRange(int64_t llMax) { (void)llMax; }
  virtual void SetFilePos(int64_t llPos) { (void)llPos; }
  // Lower bar: the batch by file count, range 0..max (100 per file for up to 100 files).
  virtual void SetTotalRange(int nMax) { (void)nMax; }
  virtual void SetTotalPos(int nPos) { (void)nPos; }
  // Label above the upper bar (the current file) and above the lower bar (the count).
  virtual void SetCurrentLabel(const std::string& text) { (void)text; }
  virtual void SetTotalLabel(const std::string& text) { (void)text; }
  virtual void SetButtons(const BatchButtons& buttons) { (void)buttons; }

  // When a file is about to be converted (before its engine starts).
  virtual void FileStarted(int nIndex, int nCount, const std::string& src, const std::string& dst) {
    (void)nIndex, (void)nCount, (void)src, (void)dst;
  }
  // The progress of one file by recording time, for every file being
  // converted (several at once when the batch runs files in parallel).
  virtual void FileProgress(int nIndex, int64_t llPos, int64_t llMax) { (void)nIndex, (void)llPos, (void)llMax; }
  // When a file has been dealt with, converted or not. The window may ignore it.
  virtual void FileFinished(const BatchFileReport& report) { (void)report; }
  // A temporary file left by a conversion that was killed, removed as the
  // batch begins (from the worker, before any file starts).
  virtual void LeftoverRemoved(const std::string& path) { (void)path; }
  // The last call of a batch, from the worker just before it ends.
  virtual void BatchFinished(const BatchSummary& summary) { (void)summary; }
};
