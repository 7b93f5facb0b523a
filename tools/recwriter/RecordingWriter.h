#pragma once
// Writes camera recording files record by record: a 64-byte file header and
// frame records (24-byte header + payload). Every field is settable, so tests
// and tools can also write the damaged files readers must survive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/File.h"
#include "recording/RecordFormat.h"

namespace recwriter {

using recfmt::kDayMs;
using recfmt::kMagic;
using recfmt::AudioType;
using recfmt::RecordKind;
using recfmt::VideoType;
using recfmt::kAudio;
using recfmt::kKeyFrame;
using recfmt::kVideo;

struct FileHeader {
  uint32_t magic = kMagic;
  uint8_t flags = 0;  // bit 1 (0x02): the recording has audio
  int32_t videoType = static_cast<int32_t>(VideoType::H264);
  int32_t width = 0;
  int32_t height = 0;
  int32_t audioType = 0;
  int32_t sampleRate = 0;

  static FileHeader Make(VideoType v, int w, int h);
  FileHeader& WithAudio(AudioType a, int rate);
};

class RecordingWriter {
 public:
  bool Create(const std::string& path, const FileHeader& header);
  // A complete record.
  bool Write(uint8_t kind, int64_t timestampMs, const void* payload, uint32_t size);
  // A record whose header claims declaredSize but carries only actualSize bytes
  // (a cut file when it is the last one, a desynchronised file otherwise).
  bool WriteClaiming(uint8_t kind, int64_t timestampMs, uint32_t declaredSize, const void* payload,
                     size_t actualSize);
  // Raw bytes, for a frame header cut short at the end of the file.
  bool WriteRaw(const void* data, size_t size);
  bool Close();
  int64_t Offset() const { return m_offset; }
  // Fills the bytes no reader interprets (file header 4-6, 8-15 and 36-63,
  // the low 24 bits of a frame header's first word and its bytes 16-23) with
  // this value instead of zero, from the next Create or record on.
  void SetUnusedFill(uint8_t value) { m_fill = value; }

 private:
  platform::File m_file;
  int64_t m_offset = 0;
  bool m_ok = false;
  uint8_t m_fill = 0;
};

// The 24-byte frame header as it is stored.
void EncodeFrameHeader(uint8_t out[24], uint8_t kind, uint32_t size, int64_t timestampMs);

}  // namespace recwriter
