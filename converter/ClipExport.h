#pragma once
// A clip of one file, written on a thread of its own while the caller goes
// on (the player keeps playing): a camera recording goes through the
// conversion engine's batch job (the video copied from the key frame at or
// before the start, the sound as AAC, the MP4 dated by the camera's time of
// its first picture); any other file is copied stream by stream
// (ClipCopy.h). The clip never replaces a file: the name asked for is the
// first of it and its numbered names that is free.
//
// This header names nothing of the recording reader, so the player includes
// it beside its own reader.
//
// Threads: Start, Abort and the destructor on the owner's thread; the
// listener hears everything from the export's thread, and nothing after
// the destructor has returned.
#include <cstdint>
#include <memory>
#include <string>

#include "converter/ClipCopy.h"

namespace conv {

class IClipListener {
 public:
  virtual ~IClipListener() = default;
  // How much of the clip is written, in ms of its length (max).
  virtual void ClipProgress(int64_t llPosMs, int64_t llMaxMs) = 0;
  // Once per Start, the last call (the export is still busy while it runs).
  virtual void ClipFinished(const ClipResult& result) = 0;
};

class CClipExport {
 public:
  explicit CClipExport(IClipListener& listener);
  ~CClipExport();  // aborts a clip being written and waits for its end
  CClipExport(const CClipExport&) = delete;
  CClipExport& operator=(const CClipExport&) = delete;

  // Begins writing [fromMs, toMs) of src (ms on its time line, as the player
  // counts: a recording's from its first key frame) to dst, or the next free
  // numbered name beside it. False when a clip is being written already.
  bool Start(const std::string& src, const std::string& dst, int64_t fromMs, int64_t toMs);
  // Ends the clip being written: a recording's MP4 keeps what was written
  // (marked partial, as the converter's), another file's leaves nothing.
  void Abort();
  bool IsBusy() const;
  // True when no clip is being written (any more) within the time-out.
  bool WaitIdle(int64_t timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_p;
};

}  // namespace conv
