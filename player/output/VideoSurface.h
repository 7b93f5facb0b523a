#pragma once
// The video-surface layer: the few things the renderer needs of a display.
// A target is the window pictures are shown in (the Qt video widget, or an
// off-screen stand-in for tests and benchmarks); a device made on it holds a
// YV12 picture of fixed size, lets the render thread write it through a lock
// and shows it scaled into a rectangle of the target.
#include <cstdint>
#include <memory>

namespace output {

// Windows-style rectangle: right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The planes of a YV12 picture: the luma plane, then V, then U. The chroma
// planes have (width + 1) / 2 columns and (height + 1) / 2 rows, so pictures
// of odd size keep their last column and row. Write access to a device's
// locked picture, or a picture handed to PresentPicture as it lies in memory.
struct Yv12Lock {
  uint8_t* pY = nullptr;
  int nPitchY = 0;
  uint8_t* pV = nullptr;
  uint8_t* pU = nullptr;
  int nPitchC = 0;
};

enum class DeviceState {
  Ok,
  Lost,      // nothing can be shown now (window hidden or minimised); try again later
  NotReset,  // showing is possible again, but the device must be made anew first
};

// One device on one target. Made and destroyed by the renderer's owner thread,
// used only by the render thread in between.
class IVideoSurface {
 public:
  virtual ~IVideoSurface() = default;
  // The YV12 picture of the given size (what the picture was set up with).
  virtual bool CreateResources(unsigned width, unsigned height) = 0;
  virtual void ReleaseResources() = 0;
  virtual DeviceState TestCooperativeLevel() = 0;
  virtual bool LockRect(Yv12Lock& lock) = 0;
  virtual void UnlockRect() = 0;
  // Shows the whole picture scaled (bilinear) into rcDest, in the target's client
  // coordinates. Does not wait for the display.
  virtual bool Present(const Rect& rcDest) = 0;
  // The same for a picture of the device's size read straight from the
  // caller's planes, which need only live for the call: a picture then goes
  // from the decoder to the screen without being copied on the way (the
  // device's picture is left as it was).
  virtual bool PresentPicture(const Yv12Lock& planes, const Rect& rcDest) = 0;
};

// The window the renderer draws into. It must outlive every renderer attached to it.
// All three calls may come from any thread.
class IVideoTarget {
 public:
  virtual ~IVideoTarget() = default;
  // False once the window is gone; the renderer then stops presenting.
  virtual bool IsWindow() const = 0;
  virtual Rect GetClientRect() const = 0;
  // A new device on this window, or null when none can be made.
  virtual std::unique_ptr<IVideoSurface> CreateDevice() = 0;
};

}  // namespace output
