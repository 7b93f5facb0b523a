/*
 * Forwards the panel's engine calls to one CPlayEngine, held by value so that it lives and dies
 * with its adapter. Most calls pass straight through; the adapter's own work is the camera's
 * clock. The engine only turns a place on the time line into camera time, and from that the
 * adapter, acting as its own ICameraClock, derives the clock's span and the way back from camera
 * time to a position.
 */
#include "player/app/program/PanelEngine.h"

#include "player/engine/PlayEngine.h"

namespace {

class CEngineAdapter : public IPanelEngine, private ICameraClock {
 public:
  bool Attach(output::IVideoTarget* video, IPlayNotify* notify) override { return m_engine.Attach(video, notify); }
  bool Open(const std::string& path) override { return m_engine.Open(path.c_str()); }
  bool Play() override { return m_engine.Play(); }
  void Pause() override { m_engine.Pause(); }
  void StepFrame() override { m_engine.StepFrame(); }
  bool StepBack() override { return m_engine.StepBack(); }
  void SetSpeed(int mode) override { m_engine.SetSpeed(mode); }
  bool Seek(int64_t ms) override { return m_engine.Seek(ms); }
  int64_t GetDuration() override { return m_engine.GetDuration(); }
  bool IsDurationEstimated() override { return m_engine.IsDurationEstimated(); }
  bool IndexWaitPercent(int& percent) override { return m_engine.IndexWaitPercent(percent); }
  uint32_t GetPosition() override { return m_engine.GetPosition(); }
  bool Snapshot(const std::string& path) override { return m_engine.Snapshot(path); }
  bool Stop() override { return m_engine.Stop(); }
  bool IsOpen() const override { return m_engine.IsOpen(); }
  bool IsRunning() const override { return m_engine.IsRunning(); }
  bool IsPlaying() const override { return m_engine.IsPlaying(); }
  intptr_t Id() const override { return m_engine.Id(); }
  bool HasEnded() const override { return m_engine.HasEnded(); }
  bool CutShort(int64_t& endsAtMs) const override { return m_engine.CutShort(endsAtMs); }
  ICameraClock* CameraClock() override {
    // Asked at 0 only to learn whether the file has a camera clock; the time itself is dropped.
    // The pointer returned is the adapter, so it must not be deleted or kept longer than the
    // engine.
    int64_t ms = 0;
    return m_engine.CameraTimeAt(0, ms) ? this : nullptr;
  }
  int64_t ShownPictureMs() const override { return m_engine.ShownPictureMs(); }
  bool ShownCameraTime(int64_t& cameraMs) override {
    const int64_t shown = m_engine.ShownPictureMs();
    // The -1 that stands for no picture yet must stop here, or it would be converted as a place on
    // the time line.
    return shown >= 0 && m_engine.CameraTimeAt(shown, cameraMs);
  }

 private:
  // The camera's clock runs with the time line: a picture at t was taken at
  // the clock's start plus t.
  std::optional<Span> GetSpan() override {
    Span span;
    // Both ends must convert, or there is no span. The last end follows GetDuration, so it can
    // move while the duration is still an estimate.
    if (!m_engine.CameraTimeAt(0, span.firstMs) || !m_engine.CameraTimeAt(m_engine.GetDuration(), span.lastMs)) {
      return std::nullopt;
    }
    return span;
  }
  std::optional<int64_t> PositionOf(int64_t cameraMs) override {
    int64_t start = 0;
    if (!m_engine.CameraTimeAt(0, start)) return std::nullopt;
    // With a clock starting at 36,000,000, camera time 36,090,000 gives position 90,000; a file of
    // 60,000 ms refuses it. Both ends of the file are accepted.
    const int64_t position = cameraMs - start;
    if (position < 0 || position > m_engine.GetDuration()) return std::nullopt;
    return position;
  }

 private:
  CPlayEngine m_engine;
};

}  // namespace

std::unique_ptr<IPanelEngine> MakePlayEngine() { return std::make_unique<CEngineAdapter>(); }
