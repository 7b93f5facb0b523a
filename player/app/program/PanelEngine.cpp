#include "player/app/program/PanelEngine.h"

#include "player/engine/PlayEngine.h"

namespace {

class CEngineAdapter : public IPanelEngine {
 public:
  bool Attach(output::IVideoTarget* video, IPlayNotify* notify) override { return m_engine.Attach(video, notify); }
  bool Open(const std::string& path) override { return m_engine.Open(path.c_str()); }
  bool Play() override { return m_engine.Play(); }
  void Pause() override { m_engine.Pause(); }
  void StepFrame() override { m_engine.StepFrame(); }
  void SetSpeed(int mode) override { m_engine.SetSpeed(mode); }
  bool Seek(int64_t ms) override { return m_engine.Seek(ms); }
  int64_t GetDuration() override { return m_engine.GetDuration(); }
  uint32_t GetPosition() override { return m_engine.GetPosition(); }
  bool Snapshot(const std::string& path) override { return m_engine.Snapshot(path); }
  bool Stop() override { return m_engine.Stop(); }
  bool IsOpen() const override { return m_engine.IsOpen(); }
  bool IsRunning() const override { return m_engine.IsRunning(); }
  bool IsPlaying() const override { return m_engine.IsPlaying(); }
  intptr_t Id() const override { return m_engine.Id(); }
  // The engine does not tell the camera's time yet: every file counts as one
  // without a camera clock, and a time of day is taken from the start. The
  // engine's own clock goes here once it has one.
  ICameraClock* CameraClock() override { return nullptr; }

 private:
  CPlayEngine m_engine;
};

}  // namespace

std::unique_ptr<IPanelEngine> MakePlayEngine() { return std::make_unique<CEngineAdapter>(); }
