/*
 * Encodes the file header and the frame records into fixed-size byte arrays and appends them to
 * one platform file. Create has to come first, as it opens the file and sets m_ok. All output then
 * goes through WriteRaw, which advances the offset and, after a short write, refuses further data
 * until the next Create. Close returns whether that chain held.
 */
#include "tools/recwriter/RecordingWriter.h"

#include <cstring>

namespace recwriter {
using recfmt::Put32;

FileHeader FileHeader::Make(VideoType v, int w, int h) {
  FileHeader fh;
  fh.videoType = static_cast<int32_t>(v);
  fh.width = w;
  fh.height = h;
  return fh;
}

FileHeader& FileHeader::WithAudio(AudioType a, int rate) {
  flags |= recfmt::head::kFlagAudio;
  audioType = static_cast<int32_t>(a);
  sampleRate = rate;
  return *this;
}

void EncodeFrameHeader(uint8_t out[24], uint8_t kind, uint32_t size, int64_t timestampMs) {
  recfmt::EncodeFrameHead(out, kind, size, timestampMs);
}

bool RecordingWriter::Create(const std::string& path, const FileHeader& h) {
  m_offset = 0;
  m_ok = m_file.Open(path, platform::File::kWrite | platform::File::kCreate);
  if (!m_ok) return false;
  uint8_t head[64];
  std::memset(head, m_fill, sizeof head);
  namespace f = recfmt::head;
  Put32(head + f::kMagic, h.magic);
  head[f::kFlags] = h.flags;
  Put32(head + f::kVideoType, static_cast<uint32_t>(h.videoType));
  Put32(head + f::kWidth, static_cast<uint32_t>(h.width));
  Put32(head + f::kHeight, static_cast<uint32_t>(h.height));
  Put32(head + f::kAudioType, static_cast<uint32_t>(h.audioType));
  Put32(head + f::kSampleRate, static_cast<uint32_t>(h.sampleRate));
  return WriteRaw(head, sizeof head);
}

bool RecordingWriter::Write(uint8_t kind, int64_t timestampMs, const void* payload, uint32_t size) {
  return WriteClaiming(kind, timestampMs, size, payload, size);
}

bool RecordingWriter::WriteClaiming(uint8_t kind, int64_t timestampMs, uint32_t declaredSize,
                                    const void* payload, size_t actualSize) {
  uint8_t head[24];
  EncodeFrameHeader(head, kind, declaredSize, timestampMs);
  // Runs after the encoding and touches only bytes 0-2 and 16-23; bytes 3-15 keep their encoded
  // values.
  if (m_fill != 0) {
    std::memset(head, m_fill, 3);
    std::memset(head + 16, m_fill, 8);
  }
  return WriteRaw(head, sizeof head) && (actualSize == 0 || WriteRaw(payload, actualSize));
}

bool RecordingWriter::WriteRaw(const void* data, size_t size) {
  if (!m_ok) return false;
  const size_t n = m_file.Write(data, size);
  // Counts what was really written, even when the write falls short.
  m_offset += static_cast<int64_t>(n);
  m_ok = n == size;
  return m_ok;
}

bool RecordingWriter::Close() {
  // Saved before the reset below, which makes later writes and a second Close return false.
  const bool ok = m_ok;
  m_file.Close();
  m_ok = false;
  return ok;
}

}  // namespace recwriter
