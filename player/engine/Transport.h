#pragma once
// What the owner asks of the decoding threads: run, hold, step one picture,
// stop. The owner writes it; the decoding threads read it and wait on it.
// Every wait also ends on the stop event, which Stop raises and nothing lowers
// until every thread has been joined; no wait polls on a timer.
#include <atomic>
#include <cstdint>

#include "platform/Event.h"

namespace engine {

class Transport {
 public:
  // Before the threads start.
  void Start() {
    m_hStopEvent.Reset();
    m_bRunning = true;
  }
  // Every wait of every thread ends.
  void Stop() {
    m_bRunning = false;
    m_hStopEvent.Set();
    m_hStepEvent.Set();
    WakeDecoders();
  }
  // Back to the state of a fresh engine (the threads have been joined).
  void Reset() {
    m_bPlaying = false;
    m_bStepping = false;
    m_hRunEvent.Reset();
  }

  void Play() {
    m_bStepping = false;
    m_hStepEvent.Reset();
    m_bPlaying = true;
    m_hRunEvent.Set();
    WakeDecoders();
  }
  void Pause() {
    m_hRunEvent.Reset();
    m_bPlaying = false;
    WakeDecoders();
  }
  // One picture may be shown, then the pictures hold again.
  void Step() {
    m_bStepping = true;
    m_bPlaying = false;
    m_hRunEvent.Reset();
    m_hStepEvent.Set();
    WakeDecoders();
  }

  bool Running() const { return m_bRunning; }
  const std::atomic<bool>& RunningFlag() const { return m_bRunning; }
  bool Playing() const { return m_bPlaying; }
  bool Stepping() const { return m_bStepping; }
  // Neither paused nor stepping.
  bool Runnable() const { return m_hRunEvent.IsSet(); }

  // The decoding threads must look again at what they wait for.
  void WakeDecoders() {
    m_hVideoWake.Set();
    m_hAudioWake.Set();
  }
  void WakeVideo() { m_hVideoWake.Set(); }
  void WakeAudio() { m_hAudioWake.Set(); }

  // Waits while paused (not while stepping: the caller looks at that first).
  void WaitRunnable(platform::Event& wake) { (void)platform::WaitAny({&m_hRunEvent, &wake, &m_hStopEvent}); }
  // The video thread, stepping: true when one picture may be shown now.
  bool WaitStep() { return platform::WaitAny({&m_hStepEvent, &m_hVideoWake, &m_hStopEvent}) == 0 && m_bStepping; }
  // Waits for one of `event`, the thread's wake-up or Stop; up to timeoutMs.
  void WaitFor(platform::Event& event, platform::Event& wake, int64_t timeoutMs = platform::kInfinite) {
    (void)platform::WaitAny({&event, &wake, &m_hStopEvent}, timeoutMs);
  }
  void Sleep(platform::Event& wake, int64_t timeoutMs = platform::kInfinite) {
    (void)platform::WaitAny({&wake, &m_hStopEvent}, timeoutMs);
  }

  platform::Event& VideoWake() { return m_hVideoWake; }
  platform::Event& AudioWake() { return m_hAudioWake; }
  platform::Event& StopEvent() { return m_hStopEvent; }

 private:
  std::atomic<bool> m_bRunning{false};   // the threads go on
  std::atomic<bool> m_bPlaying{false};   // Play was the last word
  std::atomic<bool> m_bStepping{false};  // StepFrame was the last word
  platform::Event m_hRunEvent{platform::Event::Mode::Manual, false};   // up while playing
  platform::Event m_hStopEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hStepEvent{platform::Event::Mode::Auto, false};    // one picture may be shown
  platform::Event m_hVideoWake{platform::Event::Mode::Auto, false};
  platform::Event m_hAudioWake{platform::Event::Mode::Auto, false};
};

}  // namespace engine
