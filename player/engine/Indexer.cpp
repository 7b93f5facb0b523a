#include "player/engine/Indexer.h"

#include <algorithm>

#include "platform/Trace.h"
#include "player/output/ThreadName.h"

namespace engine {

IndexedDuration DurationOf(const CPrivateFile::IndexState& s) {
  if (s.bAtEnd || s.llFileBytes <= s.llScannedBytes) return {s.llDurationMs, false};
  if (s.llScannedBytes <= 0) return {s.llDurationMs, true};
  // Recordings keep an even bit rate: the rest of the file lasts as long per
  // byte as the part scanned.
  const double perByte = static_cast<double>(s.llIndexedMs) / static_cast<double>(s.llScannedBytes);
  const auto llEstimate = static_cast<int64_t>(perByte * static_cast<double>(s.llFileBytes));
  return {std::max(llEstimate, s.llDurationMs), true};
}

void Indexer::Publish() {
  {
    platform::Guard g(m_cs);
    m_state = m_reader.GetIndexState();
  }
  m_hProgress.Set();
}

void Indexer::Run(const std::atomic<bool>& running, platform::Event& stopEvent) {
  output::NameThisThread("mv-index");
  constexpr int64_t kBeginAfterMs = 1000;  // a first picture that never comes does not hold the index back
  constexpr int64_t kLookAgainMs = 500;    // a file at its end may still grow
  (void)platform::WaitAny({&m_hBegin, &stopEvent}, kBeginAfterMs);
  while (running) {
    const bool bMore = m_reader.IndexMore();
    Publish();  // at the end too: whoever waits for the index knows now
    if (!bMore) (void)stopEvent.Wait(kLookAgainMs);
  }
  platform::Trace("index thread exit!\n");
}

}  // namespace engine
