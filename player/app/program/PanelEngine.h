#pragma once
// The engine as the main panel drives it. The panel makes a new engine for
// every file; tests give it stand-ins that record what it was told, so the
// command table can be checked without decoding anything.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player/app/program/CameraClock.h"
#include "player/engine/PlayNotify.h"

namespace output {
class IVideoTarget;
}

class IPanelEngine {
 public:
  virtual ~IPanelEngine() = default;
  virtual bool Attach(output::IVideoTarget* video, IPlayNotify* notify) = 0;
  // UTF-8 path (any bytes of a Linux file name).
  virtual bool Open(const std::string& path) = 0;
  virtual bool Play() = 0;
  virtual void Pause() = 0;
  virtual void StepFrame() = 0;
  // The picture before the one on the screen, held paused; false when there is none yet.
  virtual bool StepBack() { return false; }
  virtual void SetSpeed(int mode) = 0;
  virtual bool Seek(int64_t ms) = 0;
  virtual int64_t GetDuration() = 0;
  // The duration is an estimate while a recording's index is being built.
  virtual bool IsDurationEstimated() { return false; }
  // A seek has waited for the index for a while: how much of the file is
  // indexed, in percent; false otherwise.
  virtual bool IndexWaitPercent(int& /*percent*/) { return false; }
  virtual uint32_t GetPosition() = 0;
  virtual bool Snapshot(const std::string& path) = 0;
  // Returns within 200 ms whatever the engine's threads are doing.
  virtual bool Stop() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool IsRunning() const = 0;
  virtual bool IsPlaying() const = 0;
  // What the engine puts in lParam of its end-of-playback command, so that an
  // end still queued from a replaced engine can be told apart.
  virtual intptr_t Id() const = 0;
  // The camera's clock of the open file, for going to a time of day; null
  // when the file carries none, or the engine cannot tell.
  virtual ICameraClock* CameraClock() { return nullptr; }
  // The camera's time of the picture on the screen (ms since 1970 on the
  // camera's clock); false when the file carries none.
  virtual bool ShownCameraTime(int64_t& /*cameraMs*/) { return false; }
  // The time line's place of the picture on the screen; -1 before the first
  // (or when the engine cannot tell).
  virtual int64_t ShownPictureMs() const { return -1; }
  // The end it posted still holds: no seek has been asked for since. An end
  // still queued when the user seeks back is then not acted on.
  virtual bool HasEnded() const { return true; }
  // The recording was cut short while it played: it ends at endsAtMs.
  virtual bool CutShort(int64_t& /*endsAtMs*/) const { return false; }
};

using EngineFactory = std::function<std::unique_ptr<IPanelEngine>()>;

// The playback engine itself.
std::unique_ptr<IPanelEngine> MakePlayEngine();
