#pragma once
// The batch job of the converter: a list of recordings, an output folder, and
// a worker thread that converts the recordings one after the other, each
// through a fresh CConvertEngine, while a view (the converter window or the
// command line) shows the progress.
//
// Operations are called from one controlling thread (the window's UI thread,
// or the command line's main thread); the view is called from the worker as
// IBatchView says.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "converter/BatchView.h"
#include "converter/ConvertEngine.h"
#include "platform/Event.h"
#include "platform/Thread.h"

class CConvertBatch {
 public:
  static constexpr int kMaxFiles = 2000;

  explicit CConvertBatch(IBatchView& view);
  // Acts as OnDestroy.
  ~CConvertBatch();
  CConvertBatch(const CConvertBatch&) = delete;
  CConvertBatch& operator=(const CConvertBatch&) = delete;

  // The captions of the two bars (texts 0 and 1 of the window's language);
  // English until set.
  void SetLabelTexts(std::string current, std::string total);

  // The recordings chosen (full paths, in order). Shows "<total> 0 / n";
  // start is enabled once there are files and a folder.
  // Refused (false) while a batch runs.
  bool SetFiles(std::vector<std::string> files);
  // The output folder chosen, kept for later batches; an empty folder clears
  // it and leaves the start button as it was, and outputs then go to the
  // current directory. Refused while a batch runs.
  bool SetOutDir(const std::string& folder);

  // Outputs are never written twice within a batch (a later file gets a
  // distinct name); with keep, that holds across the batches of this job too
  // (the command line runs a long list as several batches).
  void KeepOutputsAcrossBatches(bool keep) { m_bKeepWritten = keep; }

  // How many files are converted at once (1: one after the other, as the
  // window does). Refused while a batch runs.
  bool SetParallel(int files);

  // The processor cores the job may keep busy (0, the default: every core
  // the machine has). The files at once share them, and a file alone has
  // its sound encoded on all of them. The player's clip export asks for one,
  // so the pictures it is playing keep theirs. Refused while a batch runs.
  bool SetCores(int cores) {
    if (m_bBusy) return false;
    m_nCores = std::max(0, cores);
    return true;
  }

  // Every MP4 of the job with its index at the front. Refused while a batch runs.
  bool SetFastStart(bool fastStart) {
    if (m_bBusy) return false;
    m_bFastStart = fastStart;
    return true;
  }

  // Converts only a span of each recording (see CConvertEngine::SetSpan);
  // the whole recording by default. Refused while a batch runs.
  //
  // A clip of one recording (the player's export) is a batch of one file:
  //   batch.SetFiles({recording});
  //   batch.SetOutputFile("/clips/cam01 14-32-05.mp4");  // or SetOutDir
  //   batch.SetSpan({{Kind::kElapsed, fromMs}, {Kind::kElapsed, toMs}});
  //   batch.OnStart();
  // The view hears FileProgress(1, pos, max) with pos and max within the
  // span, and one FileFinished with the outcome: kConverted, or
  // kOutsideRecording (the recording's first and last times in strDetail),
  // or any other status; llSpanStartMs - llSpanAskedMs says how much earlier
  // than asked the clip begins (at the key frame before). Abort() cancels:
  // the MP4 is finished with what was read, as kStopped; OnDestroy waits.
  bool SetSpan(const conv::ConvertSpan& span);
  // The output's full path for a batch of one file, instead of the output
  // folder and the recording's name; empty: as the folder says. Refused
  // while a batch runs.
  bool SetOutputFile(const std::string& path);

  // A recording with a finished MP4 of its own among its output name and the
  // numbered names beside it (no older than the recording, made from it) is
  // left alone and reported as kAlreadyConverted: a rerun of a stopped batch
  // converts only what is missing. Refused while a batch runs.
  bool SetSkipExisting(bool skip) {
    if (m_bBusy) return false;
    m_bSkipExisting = skip;
    return true;
  }

  // Starts the worker; false when a batch is already running.
  bool OnStart();
  // Stop after the current file: it is converted to its end, the rest are not.
  void OnStop();
  // Stop now: the current file ends at its next record (its MP4 is finished
  // with what was read and reported as stopped), the rest are not converted.
  void Abort();
  // The owner is going away: stops as Abort does and waits until the worker
  // has ended, so nothing outlives this object and the view.
  void OnDestroy();

  bool IsBusy() const { return m_bBusy.load(); }
  // True when no batch runs (any more) within the time-out.
  bool WaitIdle(int64_t timeoutMs);

  const std::vector<std::string>& Files() const { return m_arFiles; }
  const std::string& OutDir() const { return m_strOutDir; }

  // Output path of a recording: the output folder and the recording's file
  // name with its last extension, in any case, turned into ".mp4" (".MP4"
  // for an upper-case one), or ".mp4" added to a name without one.
  static std::string OutputPath(const std::string& outDir, const std::string& src);
  // The part of a path after its last '/'.
  static std::string GetFileName(const std::string& path);

 private:
  BatchButtons IdleButtons() const;
  void WorkerThread();
  using FileId = std::pair<dev_t, ino_t>;
  // What the slots of one batch share, under lock.
  struct RunState {
    std::mutex lock;
    int n = 0;
    bool scaled = true;
    int next = 0;  // files taken so far
    int done = 0;  // files dealt with
    std::map<FileId, int> inputs;   // every input of the batch, by identity
    std::set<std::string> claimed;  // outputs taken by files of this batch
    BatchSummary* summary = nullptr;
  };
  void RunBatch(BatchSummary& summary);
  void RunSlot(RunState& run);
  bool ConvertFile(const std::string& src, const std::string& dst, const std::string& named, const std::string& tag,
                   BatchFileReport& report);
  void ShowTotal(int k, int n);

  IBatchView& m_view;
  std::vector<std::string> m_arFiles;
  std::string m_strOutDir;
  std::string m_strCurLabel = "Current Progress: ";
  std::string m_strTotalLabel = "Total Progress: ";

  // The outputs this job has written, by identity; under the run's lock.
  std::set<FileId> m_written;
  bool m_bKeepWritten = false;

  int m_nParallel = 1;
  int m_nSoundEncoders = 1;  // threads for each file's sound in this run
  int m_nCores = 0;
  bool m_bFastStart = false;
  conv::ConvertSpan m_span;
  bool m_bSkipExisting = false;
  std::string m_strOutFile;

  std::mutex m_engineLock;               // guards m_engines and m_bAbort against Abort
  std::set<CConvertEngine*> m_engines;   // the engines of the files being converted
  bool m_bAbort = false;

  std::atomic<bool> m_bContinue{true};
  std::atomic<bool> m_bBusy{false};
  platform::Event m_idle{platform::Event::Mode::Manual, true};
  platform::Thread m_hWorker;
};
