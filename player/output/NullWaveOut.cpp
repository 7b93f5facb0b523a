#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "player/output/WaveOut.h"

namespace output {

using Clock = std::chrono::steady_clock;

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
      }
      WAVEHDR* front = queue.front();
      const Clock::time_point end = headStart + Duration(front);
      if (Clock::now() < end) {
        wake.wait_until(lock, end);
        continue;  // pause, reset and close change what is due
      }
      queue.pop_front();
      llDone += front->dwBufferLength;
      // Blocks queued behind follow without a gap.
      headStart = end;
      bHeadPlaying = !queue.empty();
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
      m_impl->pausedAt = now;
    } else if (m_impl->bHeadPlaying) {
      m_impl->headStart += now - m_impl->pausedAt;
    }
    m_impl->bPaused = bPaused;
  }
  m_impl->wake.notify_all();
}

}  // namespace output
