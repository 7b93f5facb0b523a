#pragma once
// A span of an ordinary video file (MP4, MKV, AVI, ...) copied into an MP4
// without decoding anything: the clip export for files that are not camera
// recordings (those go through the conversion engine). The clip begins at the
// video's key frame at or before the span's start, which is its time 0, and
// ends at the span's end; the sound is taken from the same instant. Sound the
// MP4 cannot hold as it is (PCM from an AVI, Vorbis, ...) is left out with a
// warning; a video it cannot hold refuses the clip.
//
// The MP4 is written as the converter writes its own: under a hidden, locked
// part name beside the output, renamed when complete and never over a file
// that appeared meanwhile (that takes the next numbered name); a clip that
// fails or is stopped leaves nothing.
//
// Run works on the caller's thread; Stop may be called from any other.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "converter/ConvertStatus.h"

namespace conv {

// How a clip went (the recording clips of the conversion engine say the same).
struct ClipResult {
  ConvertStatus status = ConvertStatus::kNone;
  std::string path;     // the MP4's name, when one was written
  std::string detail;   // the system's reason for a failure, or empty
  std::string warning;  // what the user should know about a clip written, or empty
  int64_t startMs = 0;    // where the clip begins on the file's time line (its key frame)
  int64_t askedMs = 0;    // where it was asked to begin
  int64_t writtenMs = 0;  // the clip's length by its pictures
};

class CClipCopy {
 public:
  // Called now and then from Run's thread: ms written of the clip's length.
  using Progress = std::function<void(int64_t llPosMs, int64_t llMaxMs)>;

  // Copies [fromMs, toMs) of src, in ms on its time line (from the file's own
  // start, as the player counts), into dst or the next free numbered name.
  ClipResult Run(const std::string& src, const std::string& dst, int64_t fromMs, int64_t toMs,
                 const Progress& progress);
  // Ends a Run soon; it removes what it had written and says kStopped.
  void Stop() { m_bStop = true; }

 private:
  std::atomic<bool> m_bStop{false};
};

}  // namespace conv
