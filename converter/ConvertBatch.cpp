#include "converter/ConvertBatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "converter/Outputs.h"
#include "platform/Paths.h"

namespace {

using FileId = std::pair<dev_t, ino_t>;

bool Identify(const std::string& path, FileId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// A name for dst that no other file of the batch has written or is writing,
// and that holds no MP4 of another recording of the same name: the name
// itself, else "cam-2.mp4", "cam-3.mp4", ... beside it. Two recordings of the
// same name from different folders would otherwise leave only the second.
std::string UnwrittenName(const std::string& dst, const std::set<FileId>& written,
                          const std::set<std::string>& claimed, const std::string& sourceTag) {
  auto free = [&](const std::string& name) {
    FileId id;
    return claimed.count(name) == 0 && (!Identify(name, &id) || written.count(id) == 0) &&
           !conv::IsOtherRecordingsOutput(name, sourceTag);
  };
  for (int n = 1;; ++n) {
    std::string candidate = conv::NumberedName(dst, n);
    if (free(candidate)) return candidate;
  }
}

// With --skip-existing: the finished MP4 of this recording among the name and
// its numbered names, or empty. Runs that share a folder number their MP4s
// as they finish, and a killed one leaves a gap: the search goes on past a
// few missing numbers.
std::string FinishedOutput(const std::string& named, const std::string& src, const std::string& sourceTag) {
  constexpr int kGap = 64;
  for (int n = 1, missing = 0; missing < kGap; ++n) {
    const std::string candidate = conv::NumberedName(named, n);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) {
      ++missing;
      continue;
    }
    missing = 0;
    if (conv::IsFinishedOutputOf(candidate, src, sourceTag)) return candidate;
  }
  return {};
}

constexpr BatchButtons kRunning{false, false, false, true};
constexpr int64_t kPollMs = 100;

}  // namespace

CConvertBatch::CConvertBatch(IBatchView& view) : m_view(view) {}

CConvertBatch::~CConvertBatch() { OnDestroy(); }

void CConvertBatch::SetLabelTexts(std::string current, std::string total) {
  m_strCurLabel = std::move(current);
  m_strTotalLabel = std::move(total);
}

bool CConvertBatch::SetFiles(std::vector<std::string> files) {
  if (m_bBusy) return false;
  m_arFiles = std::move(files);
  ShowTotal(0, static_cast<int>(m_arFiles.size()));
  m_view.SetButtons(IdleButtons());
  return true;
}

bool CConvertBatch::SetOutDir(const std::string& folder) {
  if (m_bBusy) return false;
  m_strOutDir = folder;
  if (!m_strOutDir.empty()) {
    if (m_strOutDir.back() != '/') m_strOutDir += '/';
    m_view.SetButtons(IdleButtons());
  }
  return true;
}

bool CConvertBatch::OnStart() {
  if (m_bBusy) return false;
  m_hWorker.Join();  // the previous batch's worker has already ended
  m_bContinue = true;
  if (!m_bKeepWritten) m_written.clear();
  {
    std::lock_guard<std::mutex> g(m_engineLock);
    m_bAbort = false;
  }
  m_view.SetButtons(kRunning);
  m_bBusy = true;
  m_idle.Reset();
  if (!m_hWorker.Start([this] {
        WorkerThread();
        return 0u;
      })) {
    m_bBusy = false;
    m_idle.Set();
    m_view.SetButtons(IdleButtons());
    return false;
  }
  return true;
}

// Start needs something to convert and somewhere to put it; both stay chosen
// from one batch to the next.
BatchButtons CConvertBatch::IdleButtons() const {
  return {true, true, !m_arFiles.empty() && !m_strOutDir.empty(), false};
}

bool CConvertBatch::SetSpan(const conv::ConvertSpan& span) {
  if (m_bBusy) return false;
  m_span = span;
  return true;
}

bool CConvertBatch::SetOutputFile(const std::string& path) {
  if (m_bBusy) return false;
  m_strOutFile = path;
  return true;
}

bool CConvertBatch::SetParallel(int files) {
  if (m_bBusy || files < 1) return false;
  m_nParallel = files;
  return true;
}

void CConvertBatch::OnStop() { m_bContinue = false; }

void CConvertBatch::Abort() {
  m_bContinue = false;
  std::lock_guard<std::mutex> g(m_engineLock);
  m_bAbort = true;
  for (CConvertEngine* engine : m_engines) engine->Stop();
}

void CConvertBatch::OnDestroy() {
  if (m_bBusy) Abort();
  m_hWorker.Join();
}

bool CConvertBatch::WaitIdle(int64_t timeoutMs) { return m_idle.Wait(timeoutMs); }

std::string CConvertBatch::GetFileName(const std::string& path) { return platform::BaseName(path); }

// Only the file name changes: a folder whose name holds a dot stays the
// folder that was chosen. Cameras and copies name recordings every way
// (.avi, .AVI, .Avi, .rec, none at all): the last extension, whatever it is,
// becomes .mp4, and a name without one gets it. An upper-case extension gives
// .MP4, so CAM01.AVI keeps the look of its name.
std::string CConvertBatch::OutputPath(const std::string& outDir, const std::string& src) {
  std::string name = GetFileName(src);
  const size_t dot = name.rfind('.');
  std::string ext;
  if (dot != std::string::npos && dot > 0) {
    ext = name.substr(dot + 1);
    name.resize(dot);
  }
  const bool upper = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) { return c < 'a' || c > 'z'; }) &&
                     std::any_of(ext.begin(), ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  return outDir + name + (upper ? ".MP4" : ".mp4");
}

void CConvertBatch::ShowTotal(int k, int n) {
  if (n > 0) m_view.SetTotalLabel(m_strTotalLabel + " " + std::to_string(k) + " / " + std::to_string(n));
}

// The job is idle before the view hears that the batch has finished: a
// window that closes on that news, or is asked to close just before it,
// must find nothing running, or it would wait for an end already past.
void CConvertBatch::WorkerThread() {
  BatchSummary summary;
  RunBatch(summary);
  m_bContinue = true;
  // The buttons are worked out while the batch still holds the file list and
  // the folder: once it is not busy, the window may choose new ones.
  const BatchButtons idle = IdleButtons();
  m_bBusy = false;
  m_view.SetButtons(idle);
  m_view.BatchFinished(summary);
  m_idle.Set();
}

void CConvertBatch::RunBatch(BatchSummary& summary) {
  const int n = static_cast<int>(m_arFiles.size());
  summary.nCount = n;
  if (n <= 0 || n > kMaxFiles) {
    summary.bRefused = true;
    summary.nNotStarted = n;
    return;
  }
  RunState run;
  run.n = n;
  run.scaled = n <= 100;
  run.summary = &summary;
  m_view.SetTotalRange(run.scaled ? 100 * n : n);

  // What a killed run left: removed where its writer is gone.
  const std::string folder =
      m_strOutFile.empty() || n != 1 ? m_strOutDir
                                     : m_strOutFile.substr(0, m_strOutFile.size() - GetFileName(m_strOutFile).size());
  for (const std::string& name : conv::RemoveLeftoverParts(folder)) m_view.LeftoverRemoved(folder + name);

  // Every input of the batch, by identity: no output may replace one of them.
  for (int i = 0; i < n; ++i) {
    FileId id;
    if (Identify(m_arFiles[static_cast<size_t>(i)], &id)) run.inputs.emplace(id, i);
  }

  // Each slot converts one file at a time; the worker is the first slot.
  const int slots = std::clamp(m_nParallel, 1, n);
  // The cores the files at once leave each encode its sound: one file alone
  // has its sound encoded on all of them.
  const int cores = m_nCores > 0 ? m_nCores : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  m_nSoundEncoders = std::max(1, cores / slots);
  std::vector<std::unique_ptr<platform::Thread>> helpers;
  for (int i = 1; i < slots; ++i) {
    auto t = std::make_unique<platform::Thread>();
    if (!t->Start([this, &run] {
          RunSlot(run);
          return 0u;
        }))
      break;
    helpers.push_back(std::move(t));
  }
  RunSlot(run);
  for (auto& t : helpers) t->Join();

  summary.nNotStarted = n - run.done;
  summary.bStopped = !m_bContinue;
  // The files dealt with: all of them, or fewer after a stop.
  m_view.SetTotalPos(run.scaled ? 100 * run.done : run.done);
}

// Takes the next file of the batch until none is left or a stop is asked for.
void CConvertBatch::RunSlot(RunState& run) {
  for (;;) {
    int k = 0;
    std::string named, dst, done, tag;
    bool thisRun = false;
    FileId out;
    auto input = run.inputs.end();
    {
      std::lock_guard<std::mutex> g(run.lock);
      if (!m_bContinue || run.next >= run.n) return;
      k = ++run.next;
      const std::string& src = m_arFiles[static_cast<size_t>(k - 1)];
      tag = conv::SourceTag(src);
      named = m_strOutFile.empty() || run.n != 1 ? OutputPath(m_strOutDir, src) : m_strOutFile;
      if (m_bSkipExisting) done = FinishedOutput(named, src, tag);
      dst = done.empty() ? UnwrittenName(named, m_written, run.claimed, tag) : done;
      FileId id;
      thisRun = run.claimed.count(named) != 0 || (Identify(named, &id) && m_written.count(id) != 0);
      if (done.empty() && Identify(dst, &out)) input = run.inputs.find(out);
      if (input == run.inputs.end()) run.claimed.insert(dst);  // a file refused here writes nothing
      ShowTotal(k, run.n);
      m_view.SetTotalPos(run.scaled ? 100 * k : k);
    }
    const std::string& src = m_arFiles[static_cast<size_t>(k - 1)];

    BatchFileReport report;
    report.nIndex = k;
    report.nCount = run.n;
    report.strSource = src;
    report.strOutput = dst;
    if (dst != named && done.empty()) {
      report.strRenamedFrom = named;
      report.bRenamedForThisRun = thisRun;
    }
    if (!done.empty()) {
      report.status = ConvertStatus::kAlreadyConverted;
      m_view.FileStarted(k, run.n, src, dst);
    } else if (input != run.inputs.end()) {
      report.status = ConvertStatus::kSameFile;
      const int other = input->second;
      if (other != k - 1) report.strDetail = "it is " + m_arFiles[static_cast<size_t>(other)] + ", also in this batch";
      m_view.SetCurrentLabel(m_strCurLabel + GetFileName(src));
      m_view.FileStarted(k, run.n, src, dst);
    } else if (!ConvertFile(src, dst, named, tag, report)) {
      return;  // stopped before it began
    }
    {
      std::lock_guard<std::mutex> g(run.lock);
      ++run.done;
      // The MP4 may have taken a numbered name: another file took its own meanwhile.
      if (ConvertStatusHasOutput(report.status) && Identify(report.strOutput, &out))
        m_written.insert(out);
      if (!ConvertStatusHasOutput(report.status) || report.strOutput != dst) run.claimed.erase(dst);
      if (report.strOutput != dst) run.claimed.insert(report.strOutput);
      if (report.status == ConvertStatus::kConverted || report.status == ConvertStatus::kAlreadyConverted)
        ++run.summary->nConverted;
      else
        ++run.summary->nFailed;
    }
    m_view.FileFinished(report);
  }
}

// False when the batch was stopped before this file began.
bool CConvertBatch::ConvertFile(const std::string& src, const std::string& dst, const std::string& named,
                                const std::string& tag, BatchFileReport& report) {
  m_view.SetCurrentLabel(m_strCurLabel + GetFileName(src));
  auto engine = std::make_unique<CConvertEngine>();
  engine->SetFastStart(m_bFastStart);
  engine->SetSoundEncoders(m_nSoundEncoders);
  engine->SetSpan(m_span);
  engine->SetNumberedFrom(named);
  engine->SetSourceTag(tag);
  {
    std::lock_guard<std::mutex> g(m_engineLock);
    if (m_bAbort) return false;
    m_engines.insert(engine.get());
  }
  m_view.FileStarted(report.nIndex, report.nCount, src, dst);
  if (engine->Start(src, dst)) {
    // One file at a time: the upper bar is that file's. Several: each reports its own.
    // The recording's length is estimated until it has been read to its
    // end, so the range follows it.
    const bool single = m_nParallel <= 1;
    int64_t range = -1;
    auto show = [&] {
      const CConvertEngine::Progress p = engine->GetProgress();
      if (single && p.max != range) m_view.SetFileRange(p.max);
      range = p.max;
      if (single) m_view.SetFilePos(p.pos);
      m_view.FileProgress(report.nIndex, p.pos, p.max);
    };
    show();
    while (!engine->WaitEnd(kPollMs)) show();
    show();
  }
  {
    std::lock_guard<std::mutex> g(m_engineLock);
    m_engines.erase(engine.get());
  }
  report.status = engine->Status();
  if (ConvertStatusHasOutput(report.status) && !engine->OutputPath().empty() && engine->OutputPath() != dst) {
    report.strTakenMeanwhile = dst;
    report.strOutput = engine->OutputPath();
  }
  report.strDetail = engine->Detail();
  report.strWarning = engine->Warning();
  report.llConvertedMs = engine->WrittenMs();
  const CConvertEngine::Progress end = engine->GetProgress();
  report.llDurationMs = engine->Status() == ConvertStatus::kOutsideRecording ? 0 : end.max;
  report.bDurationEstimated = end.estimated;
  report.bSpan = !m_span.IsWhole();
  report.llSpanAskedMs = engine->SpanAskedMs();
  report.llSpanStartMs = engine->SpanStartMs();
  engine.reset();
  return true;
}
