/*
 * Runs an engine against an off-screen target and matches the pictures it hands over with the
 * presentations that come back. A submission is appended to m_pictures and its index queued in
 * m_pending; a refusal takes back the newest index, a clear drops them all, and a presentation
 * stamps the oldest. m_mutex guards these lists, since the callbacks can come on other threads
 * than the test's. The waits give up at a deadline and return false, so a stalled engine fails a
 * test instead of hanging it.
 */
#include "tests/engine/EngineHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"

namespace enginetest {

void TestNotify::PostCommand(unsigned nCommand, intptr_t lParam) {
  if (nCommand == engine::kCmdPlaybackEnded) {
    // Parameter, callback and count come before the event, so a test woken by WaitEnd finds all
    // three done.
    m_lEndParam = lParam;
    if (m_onEnd) m_onEnd();
    ++m_nEnds;
    m_ended.Set();
  } else {
    ++m_nOther;
  }
}

void TestNotify::PostMessage(unsigned nMessage, uintptr_t, intptr_t) {
  if (nMessage == engine::kMsgReaderDone) {
    ++m_nReaderDone;
  } else {
    ++m_nOther;
  }
}

Player::Player() {
  ::setenv("MORVANE_AUDIO", "null", 1);
  m_target.SetPresentCallback([this](const output::Presentation& p) { OnPresented(p); });
  m_engine = std::make_unique<CPlayEngine>();
  m_engine->SetObserver(this);
  m_engine->Attach(&m_target, &m_notify);
}

Player::~Player() { StopAndDelete(); }

bool Player::Open(const std::string& path) { return m_engine->Open(path.c_str()); }

void Player::StopAndDelete() {
  // The destructor comes here too, so a repeated call must find nothing to do. Engine() may not be
  // used afterwards, as the pointer is then empty.
  if (!m_engine) return;
  m_engine->Stop();
  m_engine.reset();
}

void Player::DeleteWithoutStop() {
  m_engine.reset();
}

bool Player::WaitPresented(size_t n, int64_t timeoutMs) { return m_target.WaitForPresentCount(n, timeoutMs); }

bool Player::WaitPlayedThrough(size_t n, int64_t timeoutMs) {
  const int64_t end = platform::NowMs() + timeoutMs;
  for (;;) {
    const auto dropped = static_cast<size_t>(m_engine->GetCounters().nPicturesDropped);
    // For n = 10, 8 presented and 2 dropped are enough.
    if (Presented() + dropped >= n) return true;
    const int64_t left = end - platform::NowMs();
    if (left <= 0) return false;
    // Woken by each presentation; a skipped picture is seen at the next one or within 50 ms.
    (void)m_target.WaitForPresentCount(Presented() + 1, std::min<int64_t>(left, 50));
  }
}

bool Player::SeekWhenAccepted(int64_t llTarget, int64_t timeoutMs) {
  const int64_t end = platform::NowMs() + timeoutMs;
  while (platform::NowMs() < end) {
    if (m_engine->Seek(llTarget)) return true;
    platform::SleepMs(10);
  }
  return false;
}

bool Player::WaitPictureAfterSeek(size_t from, Shown& out, int64_t timeoutMs) {
  const int64_t end = platform::NowMs() + timeoutMs;
  while (platform::NowMs() < end) {
    {
      std::lock_guard lock(m_mutex);
      for (size_t i = from; i < m_pictures.size(); ++i) {
        // A picture still waiting for the screen has -1 here and is looked at again next round.
        if (m_pictures[i].info.bFirstAfterSeek && m_pictures[i].llPresentedAt >= 0) {
          out = m_pictures[i];
          return true;
        }
      }
    }
    platform::SleepMs(10);
  }
  return false;
}

std::vector<Shown> Player::Pictures() {
  std::lock_guard lock(m_mutex);
  return m_pictures;
}

void Player::OnPictureSubmitting(const engine::PictureInfo& info) {
  std::lock_guard lock(m_mutex);
  m_pictures.push_back(Shown{info, platform::NowMs()});
  m_pending.push_back(m_pictures.size() - 1);
}

void Player::OnPictureRefused(const engine::PictureInfo&) {
  std::lock_guard lock(m_mutex);
  // The refused picture is taken to be the latest submitted; its entry stays in m_pictures, never
  // stamped.
  if (!m_pending.empty()) m_pending.pop_back();
}

void Player::OnRendererClearing() {
  std::lock_guard lock(m_mutex);
  m_pending.clear();
}

void Player::OnPresented(const output::Presentation& p) {
  std::lock_guard lock(m_mutex);
  // Counted even with nothing pending, so nPresentation stays in step with the target's own list.
  const size_t index = m_nPresentations++;
  if (m_pending.empty()) return;
  Shown& s = m_pictures[m_pending.front()];
  m_pending.pop_front();
  s.llPresentedAt = p.llTimeMs;
  s.nPresentation = index;
}

long ResidentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // strtol skips the blanks after the six-character label and stops at the unit; without such a
    // line the result stays -1.
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kb;
}

}  // namespace enginetest
