#pragma once
// What the engine tells tools and tests about playback.
#include <cstdint>

namespace engine {

// What the video thread hands the renderer, for tools that measure playback.
struct PictureInfo {
  int64_t llTimeMs = 0;          // the picture's time on the playback clock
  bool bKey = false;             // a key frame
  bool bFirstAfterSeek = false;  // the first picture shown after a seek
};

// Optional watcher of the video thread (benchmarks and tests). Called on the
// engine's threads; must return quickly and not call back into the engine.
class IPlayObserver {
 public:
  virtual ~IPlayObserver() = default;
  // Right before a picture goes to the renderer.
  virtual void OnPictureSubmitting(const PictureInfo& info) = 0;
  // The renderer did not take it.
  virtual void OnPictureRefused(const PictureInfo& info) = 0;
  // The renderer's queued pictures are about to be dropped (after a seek).
  virtual void OnRendererClearing() = 0;
  // A decoded picture was too late to be shown and was skipped.
  virtual void OnPictureDropped(const PictureInfo& /*info*/) {}
};

struct EngineCounters {
  int64_t nPicturesDecoded = 0;   // pictures out of the video decoder
  int64_t nPicturesSubmitted = 0; // pictures the renderer took
  int64_t nAudioBytesWritten = 0; // PCM bytes the sound output took
  int64_t nSeeksPerformed = 0;    // seeks the reading thread carried out
  int64_t nPicturesDropped = 0;   // pictures skipped for being late
};

}  // namespace engine
