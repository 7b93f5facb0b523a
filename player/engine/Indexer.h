#pragma once
// A recording's index, built behind playback on its own thread: the file is
// opened from its header and first records, so the first picture comes at
// once, and the scan of every frame header follows from the file's start to
// its end while the pictures play. A recording still being written goes on
// being indexed as it grows. Until the scan has reached the end, the
// duration is an estimate from the file's size and the time per byte so far.
#include <atomic>
#include <cstdint>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "recording/PrivateFile.h"

namespace engine {

// The duration a recording's index gives so far; bEstimated while the scan
// has not reached the end of the file.
struct IndexedDuration {
  int64_t llMs = 0;
  bool bEstimated = false;
};
IndexedDuration DurationOf(const CPrivateFile::IndexState& s);

// Whether the part indexed so far places a seek to llTargetMs exactly: the
// scan has passed the target, or has reached the end.
inline bool IndexCovers(const CPrivateFile::IndexState& s, int64_t llTargetMs) {
  return s.bAtEnd || s.llIndexedMs > llTargetMs;
}

class Indexer {
 public:
  explicit Indexer(CPrivateFile& reader) : m_reader(reader), m_state(reader.GetIndexState()) {}
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  // Index thread: waits for Begin (or a second at most), then scans until
  // `running` is false, looking again every half second at a file that has
  // stopped growing for now.
  void Run(const std::atomic<bool>& running, platform::Event& stopEvent);
  // Any thread: the first picture is on the screen, or a seek waits for the
  // index; the scan begins now. Before that it would take the disk from the
  // reads of the first picture.
  void Begin() { m_hBegin.Set(); }
  // Raised each time the index has got further (one waiter: the reading thread).
  platform::Event& Progress() { return m_hProgress; }
  // How far the index has got, as last seen by the index thread; any
  // thread, also after the reader has been released.
  CPrivateFile::IndexState State() const {
    platform::Guard g(m_cs);
    return m_state;
  }

 private:
  void Publish();

  CPrivateFile& m_reader;  // its index part only (index thread): the reading thread owns the rest
  mutable platform::CriticalSection m_cs;
  CPrivateFile::IndexState m_state;  // under m_cs
  platform::Event m_hBegin{platform::Event::Mode::Manual, false};
  platform::Event m_hProgress{platform::Event::Mode::Auto, false};
};

}  // namespace engine
