#pragma once
// The picture on the screen, kept for a snapshot. The video thread replaces
// it with every picture it hands over; the owner writes it as a JPEG file.
#include <string>

#include "platform/FfmpegPtr.h"
#include "platform/Lock.h"

namespace engine {

class SnapshotHolder {
 public:
  // Video thread: the picture handed to the screen now (a reference keeps the
  // decoder's planes alive until the next one).
  void Keep(const AVFrame* pFrame);
  // Owner: writes the picture kept, at most nMaxWidth x nMaxHeight (the size
  // announced for the source), as a JPEG file; false without a picture or
  // when it cannot be written.
  bool Write(const std::string& strPath, int nMaxWidth, int nMaxHeight);
  void Clear();

 private:
  platform::CriticalSection m_cs;
  ffmpeg::FramePtr m_pFrame;  // under m_cs
};

}  // namespace engine
