#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "player/output/NullSoundLog.h"
#include "player/output/WaveOut.h"

namespace output {

using Clock = std::chrono::steady_clock;

namespace {

// The sound kept for listeners (NullSoundLog.h). Devices append under their
// own lock, then this one; nothing here calls back into a device.
struct SoundLog {
  std::mutex mutex;
  std::atomic<bool> bKeep{false};
  int nDevices = 0;
  int nGeneration = 0;  // a new one each time keeping starts: devices' indexes into the old log are void
  std::vector<HeardStretch> stretches;
};

SoundLog& Log() {
  static SoundLog log;
  return log;
}

double ToMs(Clock::time_point t) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) /
         1000.0;
}

}  // namespace

void KeepNullSound(bool bKeep) {
  SoundLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.stretches.clear();
  ++log.nGeneration;
  log.bKeep = bKeep;
}

std::vector<HeardStretch> NullSoundHeard() {
  SoundLog& log = Log();
  std::lock_guard lock(log.mutex);
  return log.stretches;
}

struct CNullWaveOut::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  bool bOpen = false;
  bool bQuit = false;
  bool bPaused = false;
  WAVEFORMATEX wfx{};
  WaveOutCallback callback = nullptr;
  IWaveOut* self = nullptr;
  std::deque<WAVEHDR*> queue;
  int64_t llWritten = 0;   // bytes queued since Open
  int64_t llDone = 0;      // bytes of the blocks that have been played out
  bool bHeadPlaying = false;
  Clock::time_point headStart;  // when the front block started (moved on by pauses)
  Clock::time_point pausedAt;
  // Listening (NullSoundLog.h): the stretch being heard, and how much of the
  // front block has been handed to it.
  int nDevice = 0;
  long nStretch = -1;  // index in the log; -1: no sound being heard
  int nLogGeneration = 0;
  int64_t llFrontLogged = 0;

  // A stretch starts at `at` with the front block's sound from where it was left.
  void StartStretchLocked(Clock::time_point at) {
    SoundLog& log = Log();
    if (!log.bKeep) return;
    std::lock_guard lock(log.mutex);
    HeardStretch h;
    h.device = nDevice;
    h.dStartMs = ToMs(at);
    h.nRate = static_cast<int>(wfx.nSamplesPerSec);
    h.nChannels = wfx.nChannels;
    log.stretches.push_back(std::move(h));
    nLogGeneration = log.nGeneration;
    nStretch = static_cast<long>(log.stretches.size()) - 1;
  }
  // The front block has been heard up to `bytes`.
  void HeardUpToLocked(int64_t bytes) {
    if (nStretch < 0 || queue.empty() || bytes <= llFrontLogged) return;
    SoundLog& log = Log();
    std::lock_guard lock(log.mutex);
    if (nLogGeneration != log.nGeneration) {
      nStretch = -1;  // the log was started again
      return;
    }
    const auto* from = reinterpret_cast<const int16_t*>(queue.front()->lpData + llFrontLogged);
    const auto* to = reinterpret_cast<const int16_t*>(queue.front()->lpData + bytes);
    auto& samples = log.stretches[static_cast<size_t>(nStretch)].samples;
    samples.insert(samples.end(), from, to);
    llFrontLogged = bytes;
  }
  void EndStretchLocked(Clock::time_point now) {
    HeardUpToLocked(HeadBytesLocked(now));
    nStretch = -1;
  }

  Clock::duration Duration(const WAVEHDR* h) const {
    return std::chrono::microseconds(static_cast<int64_t>(h->dwBufferLength) * 1'000'000 / wfx.nAvgBytesPerSec);
  }

  int64_t HeadBytesLocked(Clock::time_point now) const {
    if (!bHeadPlaying || queue.empty()) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>((bPaused ? pausedAt : now) - headStart);
    int64_t bytes = elapsed.count() * wfx.nAvgBytesPerSec / 1'000'000;
    bytes -= bytes % wfx.nBlockAlign;
    const int64_t len = queue.front()->dwBufferLength;
    return bytes < 0 ? 0 : (bytes > len ? len : bytes);
  }

  void Run() {
    std::unique_lock lock(mutex);
    while (!bQuit) {
      if (queue.empty() || bPaused) {
        wake.wait(lock);
        continue;
      }
      if (!bHeadPlaying) {
        headStart = Clock::now();
        bHeadPlaying = true;
        llFrontLogged = 0;
        StartStretchLocked(headStart);
      }
      WAVEHDR* front = queue.front();
      const Clock::time_point end = headStart + Duration(front);
      if (Clock::now() < end) {
        wake.wait_until(lock, end);
        continue;  // pause, reset and close change what is due
      }
      HeardUpToLocked(front->dwBufferLength);
      queue.pop_front();
      llFrontLogged = 0;
      llDone += front->dwBufferLength;
      // Blocks queued behind follow without a gap.
      headStart = end;
      bHeadPlaying = !queue.empty();
      if (!bHeadPlaying) nStretch = -1;  // run dry: the next sound starts a stretch of its own
      front->dwFlags.store((front->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
      WaveOutCallback cb = callback;
      lock.unlock();
      if (cb != nullptr) cb(self, WOM_DONE, front);
      lock.lock();
    }
  }
};

CNullWaveOut::CNullWaveOut() : m_impl(std::make_unique<Impl>()) { m_impl->self = this; }

CNullWaveOut::~CNullWaveOut() { Close(); }

bool CNullWaveOut::Open(const WAVEFORMATEX& wfx, WaveOutCallback callback) {
  if (!IsValidFormat(wfx)) return false;
  std::lock_guard lock(m_impl->mutex);
  if (m_impl->bOpen) return false;
  m_impl->wfx = wfx;
  m_impl->callback = callback;
  m_impl->bQuit = false;
  m_impl->bOpen = true;
  {
    SoundLog& log = Log();
    std::lock_guard logLock(log.mutex);
    m_impl->nDevice = ++log.nDevices;
  }
  m_impl->nStretch = -1;
  m_impl->llFrontLogged = 0;
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->Run(); });
  return true;
}

bool CNullWaveOut::Write(WAVEHDR* pHeader) {
  if (pHeader == nullptr || pHeader->lpData == nullptr || pHeader->dwBufferLength == 0) return false;
  if ((pHeader->dwFlags.load() & WHDR_PREPARED) == 0) return false;
  bool bWasEmpty;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->bOpen) return false;
    pHeader->dwFlags.store((pHeader->dwFlags.load() & ~WHDR_DONE) | WHDR_INQUEUE);
    bWasEmpty = m_impl->queue.empty();
    m_impl->queue.push_back(pHeader);
    m_impl->llWritten += pHeader->dwBufferLength;
  }
  // A block behind others changes nothing the device thread waits for: it
  // sleeps until the front block ends. Waking it for every block would double
  // its wake-ups.
  if (bWasEmpty) m_impl->wake.notify_all();
  return true;
}

bool CNullWaveOut::Reset() {
  std::vector<WAVEHDR*> dropped;
  WaveOutCallback cb = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->bOpen) return false;
    m_impl->EndStretchLocked(Clock::now());
    m_impl->llFrontLogged = 0;
    dropped.assign(m_impl->queue.begin(), m_impl->queue.end());
    m_impl->queue.clear();
    m_impl->bHeadPlaying = false;
    m_impl->llDone = m_impl->llWritten;
    cb = m_impl->callback;
    for (WAVEHDR* h : dropped) h->dwFlags.store((h->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
  }
  m_impl->wake.notify_all();
  if (cb != nullptr) {
    for (WAVEHDR* h : dropped) cb(this, WOM_DONE, h);
  }
  return true;
}

void CNullWaveOut::Close() {
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->bOpen) return;
    m_impl->EndStretchLocked(Clock::now());
    m_impl->bQuit = true;
    m_impl->bOpen = false;
  }
  m_impl->wake.notify_all();
  if (m_impl->thread.joinable()) m_impl->thread.join();
  std::lock_guard lock(m_impl->mutex);
  for (WAVEHDR* h : m_impl->queue) h->dwFlags.fetch_and(~WHDR_INQUEUE);
  m_impl->queue.clear();
  m_impl->bHeadPlaying = false;
}

int64_t CNullWaveOut::GetPlayedBytes() {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->llDone + m_impl->HeadBytesLocked(Clock::now());
}

void CNullWaveOut::SetPaused(bool bPaused) {
  {
    std::lock_guard lock(m_impl->mutex);
    if (bPaused == m_impl->bPaused) return;
    const Clock::time_point now = Clock::now();
    if (bPaused) {
      m_impl->EndStretchLocked(now);
      m_impl->pausedAt = now;
    } else if (m_impl->bHeadPlaying) {
      m_impl->headStart += now - m_impl->pausedAt;
      m_impl->StartStretchLocked(now);
    }
    m_impl->bPaused = bPaused;
  }
  m_impl->wake.notify_all();
}

}  // namespace output
