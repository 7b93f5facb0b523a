#pragma once
// Stand-ins for the playback engine: each records every call the panel makes
// into one log shared by all the engines a test's panel creates, so a test
// reads what the panel told the engines, in order, across file changes.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "player/app/program/PanelEngine.h"

namespace apptest {

struct EngineScript {
  std::vector<std::string> calls;  // "Open(/v/a.avi)", "Play", "Seek(5000)", ...
  std::deque<bool> openResults;    // results of the next Opens; true when none is left
  std::deque<bool> seekResults;    // results of the next Seeks; true when none is left
  // Read by the panel's polling thread.
  std::atomic<int64_t> duration{60000};
  std::atomic<uint32_t> position{12000};
  std::atomic<bool> estimated{false};  // the duration is an estimate (an index at work)
  std::atomic<int> indexWait{-1};      // a seek waits for the index: percent read; -1 none
  intptr_t nextId = 1;
  ICameraClock* pClock = nullptr;  // what every engine answers for its camera clock
  int64_t cutEndsAtMs = -1;        // >= 0: every engine's recording was cut short, ending there
  // What the next snapshots answer: written, or not with this errno value.
  bool snapshotWritten = true;
  int snapshotErrno = 0;
  int created = 0;
  int alive = 0;
  std::string Joined() const;
};

class CFakeEngine : public IPanelEngine {
 public:
  explicit CFakeEngine(std::shared_ptr<EngineScript> script);
  ~CFakeEngine() override;
  bool Attach(output::IVideoTarget*, IPlayNotify* notify) override;
  bool Open(const std::string& path) override;
  bool Play() override;
  void Pause() override;
  void StepFrame() override;
  void SetSpeed(int mode) override;
  bool Seek(int64_t ms) override;
  int64_t GetDuration() override { return m_script->duration; }
  uint32_t GetPosition() override { return m_script->position; }
  bool IsDurationEstimated() override { return m_script->estimated; }
  bool IndexWaitPercent(int& percent) override {
    percent = m_script->indexWait;
    return percent >= 0;
  }
  bool Snapshot(const std::string& path) override;
  bool Stop() override;
  bool IsOpen() const override { return m_bOpen; }
  bool IsRunning() const override { return m_bOpen; }
  bool IsPlaying() const override { return m_bPlaying; }
  intptr_t Id() const override { return m_id; }
  ICameraClock* CameraClock() override { return m_script->pClock; }
  bool CutShort(int64_t& endsAtMs) const override {
    if (m_script->cutEndsAtMs < 0) return false;
    endsAtMs = m_script->cutEndsAtMs;
    return true;
  }
  int64_t ShownPictureMs() const override { return m_script->position; }

  IPlayNotify* m_pNotify = nullptr;

 private:
  void Log(const std::string& call);
  std::shared_ptr<EngineScript> m_script;
  intptr_t m_id;
  // Read by the panel's polling thread, as the real engine's are.
  std::atomic<bool> m_bOpen{false};
  std::atomic<bool> m_bPlaying{false};
};

EngineFactory FakeEngines(std::shared_ptr<EngineScript> script);

}  // namespace apptest
