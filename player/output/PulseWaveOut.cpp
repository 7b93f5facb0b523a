#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/Trace.h"
#include "player/output/PulseConnection.h"
#include "player/output/WaveOut.h"

namespace output {
namespace {

// The server keeps about this much of the stream and asks for more once this
// much has room: a request every 300 ms, with the engine's sound in blocks of
// 300 ms, keeps the library's thread (and the server) asleep most of the
// time. The time the server reports is the time heard whatever it holds: what
// its sink holds is taken off, and a pause or a seek takes effect at once (the
// server rewinds).
constexpr pa_usec_t kServerBufferUs = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kRequestUs = 300 * PA_USEC_PER_MSEC;
// Finished blocks are looked for when the server asks for more sound, and by
// a timer when the oldest one is due to end (a writer waits for it: a block
// reported a request late could keep it past its patience), but not sooner
// than this after the last look nor later than the longest wait; with nothing
// queued or while paused, not at all.
constexpr pa_usec_t kPollUs = 5 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLongestPollUs = 300 * PA_USEC_PER_MSEC;
constexpr unsigned kTicksPerTimingUpdate = 6;

class CPulseWaveOut : public IWaveOut {
 public:
  ~CPulseWaveOut() override { Close(); }

  bool Open(const WAVEFORMATEX& wfx, WaveOutCallback callback) override {
    m_bServerAnswered = false;
    if (!IsValidFormat(wfx) || m_conn.IsConnected()) return false;
    if (!m_conn.Connect("Morvane playback")) return false;
    m_bServerAnswered = true;
    m_wfx = wfx;
    m_callback = callback;

    PulseLock lock(m_conn);
    m_ss.format = PA_SAMPLE_S16LE;
    m_ss.rate = wfx.nSamplesPerSec;
    m_ss.channels = static_cast<uint8_t>(wfx.nChannels);
    pa_channel_map map;
    // Decoders hand over channels in the order of wave files.
    if (pa_channel_map_init_auto(&map, m_ss.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
      pa_channel_map_init_extend(&map, m_ss.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    m_stream = pa_stream_new(m_conn.Context(), "Morvane", &m_ss, &map);
    if (m_stream == nullptr) return FailOpen(lock);
    pa_stream_set_state_callback(m_stream, &CPulseWaveOut::OnStreamState, this);
    pa_stream_set_write_callback(m_stream, &CPulseWaveOut::OnWritable, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kServerBufferUs, &m_ss));
    // Start as soon as anything is there: the last short block after a pause
    // must play without waiting for more.
    attr.prebuf = wfx.nBlockAlign;
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUs, &m_ss));
    attr.fragsize = static_cast<uint32_t>(-1);
    // Timing reports are asked for by the timer below while sound is queued,
    // not by the library on a timer of its own: nothing wakes while paused or idle.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return FailOpen(lock);
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(m_stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return FailOpen(lock);
      m_conn.Wait();
    }
    m_timer = pa_context_rttime_new(m_conn.Context(), PA_USEC_INVALID, &CPulseWaveOut::OnTimer, this);
    m_bTimerArmed = false;
    m_bOpen = true;
    return true;
  }

  bool Write(WAVEHDR* pHeader) override {
    if (pHeader == nullptr || pHeader->lpData == nullptr || pHeader->dwBufferLength == 0) return false;
    if ((pHeader->dwFlags.load() & WHDR_PREPARED) == 0) return false;
    PulseLock lock(m_conn);
    if (!m_bOpen || m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
    pHeader->dwFlags.store((pHeader->dwFlags.load() & ~WHDR_DONE) | WHDR_INQUEUE);
    const bool bFromIdle = m_queue.empty();
    m_queue.push_back(Queued{pHeader, m_llWritten});
    m_llWritten += pHeader->dwBufferLength;
    const size_t writable = pa_stream_writable_size(m_stream);
    if (writable != static_cast<size_t>(-1)) Feed(writable);
    // Nothing asks for reports while nothing is queued: the last one may say
    // "playing" from before the stream ran dry, and would count the idle time
    // as played.
    if (bFromIdle && !m_bPaused) AskFreshTiming();
    ArmTimer();
    return true;
  }

  void SetPaused(bool bPaused) override {
    PulseLock lock(m_conn);
    if (!m_bOpen || m_stream == nullptr || bPaused == m_bPaused) return;
    if (bPaused) {
      // The play head stays where the pause finds it: the server's reports of
      // a corked stream are not read until it runs again.
      (void)UpdatePlayedLocked();
      m_bPaused = true;
      if (m_timer != nullptr) pa_context_rttime_restart(m_conn.Context(), m_timer, PA_USEC_INVALID);
      m_bTimerArmed = false;
    }
    if (pa_operation* op = pa_stream_cork(m_stream, bPaused ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    if (!bPaused) {
      m_bPaused = false;
      // A report from before the pause would count the paused time as played.
      AskFreshTiming();
      ArmTimer();
    }
  }

  bool Reset() override {
    std::vector<WAVEHDR*> dropped;
    {
      PulseLock lock(m_conn);
      if (!m_bOpen) return false;
      if (m_stream != nullptr) {
        if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
        // Everything written so far counts as played. Where the next byte
        // lands in the server's stream is known from the first report taken
        // after the flush (see UpdatePlayedLocked): ask for it now.
        m_llFed = m_llWritten;
        m_llPlayed = m_llWritten;
        AskTiming();
      }
      for (const Queued& q : m_queue) {
        q.pHeader->dwFlags.store((q.pHeader->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
        dropped.push_back(q.pHeader);
      }
      m_queue.clear();
      m_nFeedIndex = 0;
      m_nFeedOffset = 0;
      // Reported under the lock, as the device thread does, so that no block
      // comes back twice.
      if (m_callback != nullptr) {
        for (WAVEHDR* h : dropped) m_callback(this, WOM_DONE, h);
      }
    }
    return true;
  }

  void Close() override {
    if (!m_conn.IsConnected()) return;
    {
      PulseLock lock(m_conn);
      m_bOpen = false;
      if (m_timer != nullptr) {
        m_conn.Api()->time_free(m_timer);
        m_timer = nullptr;
      }
      if (m_stream != nullptr) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
      }
      for (const Queued& q : m_queue) q.pHeader->dwFlags.fetch_and(~WHDR_INQUEUE);
      m_queue.clear();
    }
    m_conn.Disconnect();
  }

  int64_t GetPlayedBytes() override {
    PulseLock lock(m_conn);
    return UpdatePlayedLocked();
  }

  const char* Name() const override { return "pulse"; }
  bool ServerAnswered() const { return m_bServerAnswered; }

 private:
  struct Queued {
    WAVEHDR* pHeader;
    int64_t llStart;  // byte position of the block's first sample
  };

  bool FailOpen(PulseLock& lock) {
    if (m_stream != nullptr) {
      pa_stream_set_state_callback(m_stream, nullptr, nullptr);
      pa_stream_set_write_callback(m_stream, nullptr, nullptr);
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
    }
    lock.Unlock();
    m_conn.Disconnect();
    return false;
  }

  // Where the server's play head is, from its latest timing report: the sink's
  // read position minus what the sink still holds, moved on by the time since
  // the report only while the server said it was playing. (The library's own
  // interpolation runs on even while a sink has not started yet, which would
  // report sound as played before it is heard.)
  int64_t ServerBytes() {
    if (m_stream == nullptr) return -1;
    const pa_timing_info* ti = pa_stream_get_timing_info(m_stream);
    if (ti == nullptr || ti->read_index_corrupt || ti->read_index < 0) return -1;
    // Stopped after reading everything it was given: what it read has gone out.
    if (!ti->playing && !ti->write_index_corrupt && ti->read_index >= ti->write_index) return ti->read_index;
    int64_t usec = static_cast<int64_t>(pa_bytes_to_usec(static_cast<uint64_t>(ti->read_index), &m_ss));
    if (ti->playing && !m_bPaused) {
      usec += static_cast<int64_t>(pa_timeval_age(&ti->timestamp)) + static_cast<int64_t>(ti->transport_usec);
    }
    usec -= static_cast<int64_t>(ti->sink_usec);
    if (usec <= 0) return 0;
    return static_cast<int64_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(usec), &m_ss));
  }

  // Asks the server for a timing report; m_bTimingPending until it answers.
  void AskTiming() {
    if (pa_operation* op = pa_stream_update_timing_info(m_stream, &CPulseWaveOut::OnTimingUpdated, this)) {
      m_bTimingPending = true;
      pa_operation_unref(op);
    }
  }
  static void OnTimingUpdated(pa_stream*, int, void* userdata) {
    static_cast<CPulseWaveOut*>(userdata)->m_bTimingPending = false;
  }
  // The head stands until the server answers a report taken now (it answers
  // in the order it was asked).
  void AskFreshTiming() {
    m_bStaleTiming = true;
    if (pa_operation* op = pa_stream_update_timing_info(m_stream, &CPulseWaveOut::OnFreshTiming, this)) {
      pa_operation_unref(op);
    } else {
      m_bStaleTiming = false;
    }
  }
  // The first report after a pause or from idle: from here the server's
  // position counts.
  static void OnFreshTiming(pa_stream*, int, void* userdata) {
    auto* self = static_cast<CPulseWaveOut*>(userdata);
    self->m_bStaleTiming = false;
  }

  // Looks for finished blocks soon, unless it is already due to or paused;
  // from idle, asks for a timing report too, as none is kept up to date then.
  void ArmTimer() {
    if (m_bTimerArmed || m_bPaused || m_timer == nullptr || m_queue.empty()) return;
    if (!m_bTimingPending && m_stream != nullptr) AskTiming();
    pa_context_rttime_restart(m_conn.Context(), m_timer, pa_rtclock_now() + kPollUs);
    m_bTimerArmed = true;
  }

  // The play head in bytes since Open: never behind what was already reported,
  // never ahead of what the server has been given; standing still while
  // paused, closed, or until the first report after a pause.
  int64_t UpdatePlayedLocked() {
    if (!m_bOpen || m_bPaused || m_bStaleTiming) return m_llPlayed;
    const pa_timing_info* ti = m_stream != nullptr ? pa_stream_get_timing_info(m_stream) : nullptr;
    if (ti != nullptr && !ti->playing && !ti->read_index_corrupt && !ti->write_index_corrupt &&
        ti->read_index >= ti->write_index) {
      // The server stopped after playing everything it was given: all that
      // was fed has been heard, whatever the offset's small error.
      m_llPlayed = std::max(m_llPlayed, m_llFed);
      return m_llPlayed;
    }
    // Our byte positions and the server's differ by what was flushed: the
    // byte fed last is the one before the server's write index. The library
    // keeps that index up to date with every write; after a flush it is not
    // known until the next report, and the head stands until then.
    if (ti == nullptr || ti->write_index_corrupt) return m_llPlayed;
    const int64_t server = ServerBytes();
    if (server >= 0) {
      const int64_t played = std::min(server + (m_llFed - ti->write_index), m_llFed);
      if (played > m_llPlayed) m_llPlayed = played;
    }
    return m_llPlayed;
  }

  // Gives the server up to nBytes of what is queued and not yet given, in as
  // few pieces as the library's buffers allow: each piece is a message to
  // the server and one back when it has been played.
  void Feed(size_t nBytes) {
    while (nBytes > 0 && m_nFeedIndex < m_queue.size()) {
      size_t nUnfed = 0;
      for (size_t i = m_nFeedIndex; i < m_queue.size() && nUnfed < nBytes; ++i) {
        nUnfed += m_queue[i].pHeader->dwBufferLength - (i == m_nFeedIndex ? m_nFeedOffset : 0);
      }
      size_t nPiece = std::min(nBytes, nUnfed);
      void* pDest = nullptr;
      if (pa_stream_begin_write(m_stream, &pDest, &nPiece) < 0 || pDest == nullptr || nPiece == 0) {
        platform::Trace("pulse write failed: %s\n", pa_strerror(pa_context_errno(m_conn.Context())));
        return;
      }
      nPiece = std::min({nPiece, nBytes, nUnfed});
      auto* pOut = static_cast<uint8_t*>(pDest);
      size_t nCopied = 0;
      while (nCopied < nPiece) {
        WAVEHDR* h = m_queue[m_nFeedIndex].pHeader;
        const size_t chunk = std::min<size_t>(nPiece - nCopied, h->dwBufferLength - m_nFeedOffset);
        std::memcpy(pOut + nCopied, h->lpData + m_nFeedOffset, chunk);
        nCopied += chunk;
        m_nFeedOffset += static_cast<uint32_t>(chunk);
        if (m_nFeedOffset == h->dwBufferLength) {
          ++m_nFeedIndex;
          m_nFeedOffset = 0;
        }
      }
      if (pa_stream_write(m_stream, pDest, nPiece, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        platform::Trace("pulse write failed: %s\n", pa_strerror(pa_context_errno(m_conn.Context())));
        return;
      }
      m_llFed += static_cast<int64_t>(nPiece);
      nBytes -= nPiece;
    }
  }

  void ReportPlayed() {
    const int64_t played = UpdatePlayedLocked();
    while (!m_queue.empty()) {
      const Queued q = m_queue.front();
      if (q.llStart + static_cast<int64_t>(q.pHeader->dwBufferLength) > played) break;
      m_queue.pop_front();
      if (m_nFeedIndex > 0) --m_nFeedIndex;
      q.pHeader->dwFlags.store((q.pHeader->dwFlags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
      if (m_callback != nullptr) m_callback(this, WOM_DONE, q.pHeader);
    }
  }

  static void OnStreamState(pa_stream*, void* userdata) {
    static_cast<CPulseWaveOut*>(userdata)->m_conn.Signal();
  }

  static void OnWritable(pa_stream*, size_t nBytes, void* userdata) {
    auto* self = static_cast<CPulseWaveOut*>(userdata);
    self->Feed(nBytes);
    self->OnAwake();
  }

  // Finished blocks are reported, and a timing report asked for every few
  // times; from the timer, or from the server's request for more sound (awake
  // anyway).
  void OnAwake() {
    if (!m_bOpen || m_bPaused) return;
    ReportPlayed();
    // Fresh timing every few looks keeps the estimate honest across starts and
    // underruns; every look while the server says it is not playing yet.
    const pa_timing_info* ti = m_stream != nullptr ? pa_stream_get_timing_info(m_stream) : nullptr;
    const bool bStarting = ti == nullptr || !ti->playing || ti->write_index_corrupt;
    if ((++m_nTicks % kTicksPerTimingUpdate == 0 || bStarting) && !m_bTimingPending && m_stream != nullptr) {
      AskTiming();
    }
    ScheduleTimer();
  }

  // The timer wakes when the oldest block is due to have been heard (a
  // block comes back done as soon as it has been, which paces the writer).
  // Nothing queued or paused, no timer.
  void ScheduleTimer() {
    if (m_timer == nullptr) return;
    if (!m_bOpen || m_bPaused || m_queue.empty()) {
      pa_context_rttime_restart(m_conn.Context(), m_timer, PA_USEC_INVALID);
      m_bTimerArmed = false;
      return;
    }
    const Queued& front = m_queue.front();
    const int64_t left = front.llStart + static_cast<int64_t>(front.pHeader->dwBufferLength) - m_llPlayed;
    pa_usec_t wait = left > 0 ? pa_bytes_to_usec(static_cast<uint64_t>(left), &m_ss) : kPollUs;
    wait = std::clamp<pa_usec_t>(wait, kPollUs, kLongestPollUs);
    // Until a report says the server plays (a sink waking from suspend takes
    // a while), the head stands: look again soon, less often the longer it takes.
    const pa_timing_info* ti = m_stream != nullptr ? pa_stream_get_timing_info(m_stream) : nullptr;
    if (ti == nullptr || !ti->playing || m_bStaleTiming) {
      wait = std::min<pa_usec_t>(wait, kPollUs << std::min(m_nStartLooks, 5u));
      ++m_nStartLooks;
    } else {
      m_nStartLooks = 0;
    }
    pa_context_rttime_restart(m_conn.Context(), m_timer, pa_rtclock_now() + wait);
    m_bTimerArmed = true;
  }

  static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<CPulseWaveOut*>(userdata);
    self->m_bTimerArmed = false;
    self->OnAwake();
    if (!self->m_bTimerArmed) self->ScheduleTimer();
  }

  PulseConnection m_conn;
  pa_stream* m_stream = nullptr;
  pa_time_event* m_timer = nullptr;
  pa_sample_spec m_ss{};
  WAVEFORMATEX m_wfx{};
  WaveOutCallback m_callback = nullptr;
  bool m_bOpen = false;
  bool m_bServerAnswered = false;
  bool m_bTimingPending = false;
  bool m_bTimerArmed = false;
  bool m_bPaused = false;
  bool m_bStaleTiming = false;  // the last timing report may be from before a pause or idle time
  unsigned m_nTicks = 0;
  unsigned m_nStartLooks = 0;  // looks in a row while the server had not started playing
  std::deque<Queued> m_queue;  // blocks not yet played, in order
  size_t m_nFeedIndex = 0;     // first block not wholly given to the server
  uint32_t m_nFeedOffset = 0;  // bytes of it already given
  int64_t m_llWritten = 0;
  int64_t m_llFed = 0;
  int64_t m_llPlayed = 0;
};

}  // namespace


std::unique_ptr<IWaveOut> OpenPulseWaveOut(const WAVEFORMATEX& wfx, WaveOutCallback callback, bool& bServerAnswered) {
  auto device = std::make_unique<CPulseWaveOut>();
  const bool opened = device->Open(wfx, callback);
  bServerAnswered = device->ServerAnswered();
  if (!opened) return nullptr;
  return device;
}

}  // namespace output
