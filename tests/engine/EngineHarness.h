#pragma once
// An engine on an off-screen window with the null sound device, and what it
// did, for the engine suites.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "player/engine/PlayEngine.h"
#include "player/engine/SoundDecoder.h"
#include "player/engine/VideoDecoder.h"
#include "player/output/OffscreenTarget.h"

// Reads the engine's inner state (the engine names it its friend).
class EngineProbe {
 public:
  static uint32_t DecodedPosition(CPlayEngine& e) {
    return e.m_pSound ? static_cast<uint32_t>(e.m_pSound->DecodedMs()) : 0;
  }
  static int SpeedMode(CPlayEngine& e) { return e.m_clock.SpeedMode(); }
  static bool StepMode(const CPlayEngine& e) { return e.m_transport.Stepping(); }
  static bool Synced(const CPlayEngine& e) { return e.m_pVideo && e.m_pVideo->Synced(); }
  static bool SeekPending(const CPlayEngine& e) { return e.m_pVideo && e.m_pVideo->SeekPending(); }
  static bool ThreadsStarted(const CPlayEngine& e) {
    return e.m_hReadThread.IsStarted() || e.m_hVideoThread.IsStarted() || e.m_hAudioThread.IsStarted();
  }
  static bool AudioThreadStarted(const CPlayEngine& e) { return e.m_hAudioThread.IsStarted(); }
  static int PictureWidth(const CPlayEngine& e) { return e.m_nPictureWidth; }
  static int PictureHeight(const CPlayEngine& e) { return e.m_nPictureHeight; }
};

namespace enginetest {

class TestNotify : public IPlayNotify {
 public:
  void PostCommand(unsigned nCommand, intptr_t lParam) override;
  void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;
  std::atomic<int> m_nEnds{0};
  std::atomic<intptr_t> m_lEndParam{0};  // lParam of the last end of playback
  // Called with each end of playback, on the engine's thread (before m_ended is set).
  std::function<void()> m_onEnd;
  std::atomic<int> m_nReaderDone{0};
  std::atomic<int> m_nOther{0};
  platform::Event m_ended{platform::Event::Mode::Manual, false};
};

// One picture as the video thread handed it over, and when it was presented.
struct Shown {
  engine::PictureInfo info;
  int64_t llSubmittedAt = 0;
  int64_t llPresentedAt = -1;
  size_t nPresentation = 0;  // its place in Target().Presentations(), once presented
};

class Player : public engine::IPlayObserver {
 public:
  Player();
  ~Player() override;

  bool Open(const std::string& path);
  CPlayEngine& Engine() { return *m_engine; }
  // Stops and deletes the engine (as the panel does).
  void StopAndDelete();
  // Deletes the engine in whatever state it is (as at shutdown).
  void DeleteWithoutStop();

  // Waits until at least n pictures have been presented.
  bool WaitPresented(size_t n, int64_t timeoutMs = 20000);
  // Waits until at least n pictures have been presented or skipped as too late
  // (a loaded machine skips some; both mean playback got past them).
  bool WaitPlayedThrough(size_t n, int64_t timeoutMs = 20000);
  bool WaitEnd(int64_t timeoutMs = 30000) { return m_notify.m_ended.Wait(timeoutMs); }
  // Retries Seek until the engine takes it (it refuses until the first picture is on the clock).
  bool SeekWhenAccepted(int64_t llTarget, int64_t timeoutMs = 20000);
  // The first picture presented that was the first after a seek, after index `from`.
  bool WaitPictureAfterSeek(size_t from, Shown& out, int64_t timeoutMs = 20000);

  size_t Presented() const { return m_target.PresentCount(); }
  std::vector<Shown> Pictures();
  TestNotify& Notify() { return m_notify; }
  output::COffscreenTarget& Target() { return m_target; }

  void OnPictureSubmitting(const engine::PictureInfo& info) override;
  void OnPictureRefused(const engine::PictureInfo& info) override;
  void OnRendererClearing() override;

 private:
  void OnPresented(const output::Presentation& p);

  output::COffscreenTarget m_target;
  TestNotify m_notify;
  std::unique_ptr<CPlayEngine> m_engine;
  std::mutex m_mutex;
  std::vector<Shown> m_pictures;
  std::deque<size_t> m_pending;  // indexes into m_pictures, not yet presented
  size_t m_nPresentations = 0;   // the target's presentations so far
};

// Waits until read() has given the same value for stillMs, looking every
// 20 ms, and returns it: what a test expects to stay put is judged once it
// has settled, however long a loaded machine takes to get there. Reports a
// failure, and returns the last value, if it is still changing at timeoutMs.
template <typename Read>
auto WaitStill(Read read, int64_t stillMs, int64_t timeoutMs = 20000) -> decltype(read()) {
  const int64_t end = platform::NowMs() + timeoutMs;
  auto last = read();
  int64_t since = platform::NowMs();
  while (platform::NowMs() - since < stillMs) {
    if (platform::NowMs() >= end) {
      ADD_FAILURE() << "still changing after " << timeoutMs << " ms";
      break;
    }
    platform::SleepMs(20);
    auto now = read();
    if (!(now == last)) {
      last = now;
      since = platform::NowMs();
    }
  }
  return last;
}

// Resident set size of this process in kB.
long ResidentKb();

}  // namespace enginetest
