#pragma once
// A window that exists only in memory, for tests and benchmarks: it records
// every presented picture with its rectangle and time, and can be told to be
// resized, hidden (a lost device) or destroyed.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "player/output/VideoSurface.h"

namespace output {

struct Presentation {
  int64_t llTimeMs = 0;  // platform::NowMs() when presented
  Rect rcDest;           // where the picture was scaled into
  Rect rcClient;         // the client rectangle at that moment
  unsigned nWidth = 0;   // picture size the device was made with
  unsigned nHeight = 0;
  // The picture's Y, V and U planes, tightly packed (chroma rounded up), when
  // the target keeps pictures; empty otherwise.
  std::vector<uint8_t> picture;
  uint8_t Luma(unsigned x, unsigned y) const { return picture[static_cast<size_t>(y) * nWidth + x]; }
};

class COffscreenTarget : public IVideoTarget {
 public:
  explicit COffscreenTarget(Rect rcClient = Rect{0, 0, 900, 506});
  ~COffscreenTarget() override;

  bool IsWindow() const override;
  Rect GetClientRect() const override;
  std::unique_ptr<IVideoSurface> CreateDevice() override;

  void SetClientRect(Rect rc);
  // While hidden, devices report themselves lost; shown again, they must be reset.
  void SetHidden(bool bHidden);
  void Destroy();
  void SetKeepPictures(bool bKeep);
  void SetFailCreateDevice(bool bFail);
  // Called on the render thread after each presentation is recorded.
  void SetPresentCallback(std::function<void(const Presentation&)> callback);

  std::vector<Presentation> Presentations() const;
  size_t PresentCount() const;
  // How many devices have been made (the first one and every reset).
  int DevicesCreated() const;
  // True when at least n pictures have been presented within the time-out.
  bool WaitForPresentCount(size_t n, int64_t timeoutMs) const;

 private:
  struct State;
  class Device;
  std::shared_ptr<State> m_state;
};

}  // namespace output
