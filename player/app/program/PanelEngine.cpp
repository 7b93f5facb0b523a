#include "player/app/program/PanelEngine.h"

#include <atomic>

#include "player/engine/PlayEngine.h"

namespace {

class CEngineAdapter : public IPanelEngine {
 public:
  bool Attach(output::IVideoTarget* video, IPlayNotify* notify) override { return m_engine.Attach(video, notify); }
  bool Open(const std::string& path) override {
    m_bOpen = m_engine.Open(path.c_str());
    return m_bOpen;
  }
  bool Play() override { return m_engine.Play(); }
  void Pause() override { m_engine.Pause(); }
  void StepFrame() override { m_engine.StepFrame(); }
  void SetSpeed(int mode) override { m_engine.SetSpeed(mode); }
  bool Seek(int64_t ms) override { return m_engine.Seek(ms); }
  int64_t GetDuration() override { return m_engine.GetDuration(); }
  uint32_t GetPosition() override { return m_engine.GetPosition(); }
  bool Snapshot(const std::string& path) override { return m_engine.Snapshot(path); }
  bool Stop() override {
    m_bOpen = false;
    return m_engine.Stop();
  }
  bool IsOpen() const override { return m_bOpen; }
  bool IsRunning() const override { return m_bOpen; }
  bool IsPlaying() const override { return m_engine.IsPlaying(); }
  intptr_t Id() const override { return 0; }

 private:
  CPlayEngine m_engine;
  std::atomic<bool> m_bOpen{false};  // read by the panel's polling thread
};

}  // namespace

std::unique_ptr<IPanelEngine> MakePlayEngine() { return std::make_unique<CEngineAdapter>(); }
