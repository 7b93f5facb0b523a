#pragma once
// The picture on the screen, kept for a snapshot. The video thread replaces
// it with every picture it hands over; the owner writes it as a JPEG file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FfmpegPtr.h"
#include "platform/Lock.h"

namespace engine {

// The EXIF block (an APP1 segment) that dates a JPEG file: DateTimeOriginal
// of the camera's clock at llCameraMs, shown as the camera wrote it (no zone
// applied); empty for a clock outside 2000-2100, which dates nothing.
std::vector<uint8_t> ExifTakenAt(int64_t llCameraMs);
// The JPEG file with that block after its start-of-image marker.
std::vector<uint8_t> WithExif(const uint8_t* pJpeg, size_t nLen, const std::vector<uint8_t>& exif);

class SnapshotHolder {
 public:
  // Video thread: the picture handed to the screen now (a reference keeps the
  // decoder's planes alive until the next one).
  void Keep(const AVFrame* pFrame, int64_t llTimeMs);
  // Owner: writes the picture kept, at most nMaxWidth x nMaxHeight (the size
  // announced for the source), as a JPEG file; false without a picture or
  // when it cannot be written. With the camera's clock at the time line's
  // start (kNoCameraTime: none), the file says when the picture was taken.
  bool Write(const std::string& strPath, int nMaxWidth, int nMaxHeight, int64_t llCameraStartMs);
  void Clear();

 private:
  platform::CriticalSection m_cs;
  ffmpeg::FramePtr m_pFrame;  // under m_cs
  int64_t m_llTimeMs = 0;     // under m_cs: its place on the time line
};

}  // namespace engine
