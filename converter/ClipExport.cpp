#include "converter/ClipExport.h"

#include <atomic>

#include "converter/BatchView.h"
#include "converter/ConvertBatch.h"
#include "converter/Outputs.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "recording/PrivateFile.h"

namespace conv {

// The batch job's view of a clip: a batch of one file, whose report is the
// clip's result.
struct CClipExport::Impl : IBatchView {
  explicit Impl(IClipListener& l) : listener(l) {}

  void FileProgress(int, int64_t pos, int64_t max) override { listener.ClipProgress(pos, max); }
  void FileFinished(const BatchFileReport& report) override {
    result.status = report.status;
    if (ConvertStatusHasOutput(report.status)) result.path = report.strOutput;
    result.detail = report.strDetail;
    result.warning = report.strWarning;
    result.startMs = report.llSpanStartMs;
    result.askedMs = report.llSpanAskedMs;
    result.writtenMs = report.llConvertedMs;
  }
  void BatchFinished(const BatchSummary& summary) override {
    if (result.status == ConvertStatus::kNone) {
      result.status = summary.bStopped ? ConvertStatus::kStopped : ConvertStatus::kCannotRead;
    }
    Finished(result);
  }

  // A copy goes to the listener: once the export is idle, the owner may start
  // the next clip, which begins with a fresh result.
  void Finished(ClipResult r) {
    listener.ClipFinished(r);
    busy = false;
    idle.Set();
  }

  IClipListener& listener;
  CConvertBatch batch{*this};
  ClipResult result;  // the batch's worker writes it while busy
  std::unique_ptr<CClipCopy> copy;
  platform::Thread copier;
  std::atomic<bool> busy{false};
  platform::Event idle{platform::Event::Mode::Manual, true};
};

CClipExport::CClipExport(IClipListener& listener) : m_p(std::make_unique<Impl>(listener)) {}

CClipExport::~CClipExport() {
  Abort();
  m_p->batch.OnDestroy();
  m_p->copier.Join();
}

bool CClipExport::Start(const std::string& src, const std::string& dst, int64_t fromMs, int64_t toMs) {
  if (m_p->busy) return false;
  m_p->copier.Join();  // the last clip's thread has said all it had to say
  const std::string free = FreeName(dst);
  m_p->busy = true;
  m_p->idle.Reset();
  m_p->result = ClipResult{};
  m_p->result.askedMs = fromMs;
  bool started = false;
  if (CPrivateFile::IsRecordFile(src)) {
    CConvertBatch& batch = m_p->batch;
    batch.SetFiles({src});
    batch.SetCores(1);
    batch.SetOutputFile(free);
    batch.SetSpan({{SpanPoint::Kind::kElapsed, fromMs}, {SpanPoint::Kind::kElapsed, toMs}});
    started = batch.OnStart();
  } else {
    m_p->copy = std::make_unique<CClipCopy>();
    Impl* p = m_p.get();
    started = m_p->copier.Start([p, src, free, fromMs, toMs] {
      const ClipResult r = p->copy->Run(src, free, fromMs, toMs,
                                        [p](int64_t pos, int64_t max) { p->listener.ClipProgress(pos, max); });
      p->Finished(r);
      return 0u;
    });
  }
  if (!started) {
    m_p->busy = false;
    m_p->idle.Set();
  }
  return started;
}

void CClipExport::Abort() {
  if (!m_p->busy) return;
  m_p->batch.Abort();
  if (m_p->copy) m_p->copy->Stop();
}

bool CClipExport::IsBusy() const { return m_p->busy; }

bool CClipExport::WaitIdle(int64_t timeoutMs) { return m_p->idle.Wait(timeoutMs); }

}  // namespace conv
