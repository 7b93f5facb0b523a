// The recording reader as the player uses it: the quick test, opening with the
// index pass, every record read, then seeks to times the input chooses (the
// file header's bytes 36-63, which no reader interprets, hold three of them)
// with a few records read after each.
#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
}

#include "platform/FfmpegPtr.h"
#include "recording/PrivateFile.h"
#include "tests/fuzz/FuzzHarness.h"

namespace {

constexpr int kReadsAfterSeek = 64;

using Packet = ffmpeg::PacketPtr;

bool IsIndexOffset(const CPrivateFile& reader, int64_t offset) {
  return std::any_of(reader.m_arSeek.begin(), reader.m_arSeek.end(),
                     [&](const _tagFileSeek& e) { return e.llOffset == offset; });
}

// What every handed-out record must hold, whatever the file says.
void CheckPacket(const AVPacket& pkt, int64_t fileSize) {
  fuzz::Check(pkt.size >= 0 && pkt.size <= fileSize - CPrivateFile::kFileHeadSize - CPrivateFile::kFrameHeadSize,
              "a packet larger than the file");
  fuzz::Check(pkt.size == 0 || pkt.data != nullptr, "a packet without its payload");
  fuzz::Check(pkt.stream_index == 0 || pkt.stream_index == 1, "a packet on a stream the reader does not have");
  fuzz::Check(pkt.pts == pkt.dts, "pts and dts of a record differ");
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratch("recording.avi", data, size);
  const auto fileSize = static_cast<int64_t>(size);
  const bool looksLike = size >= 64 && fuzz::Le32(data, size, 0) == CPrivateFile::kMagic;
  fuzz::Check(CPrivateFile::IsRecordFile(path.c_str()) == looksLike, "the quick test disagrees with the magic number");

  CPrivateFile reader;
  const bool opened = reader.OpenRecord(path.c_str());
  fuzz::Check(opened == looksLike, "opening disagrees with the quick test");
  if (!opened) return 0;

  fuzz::Check(reader.m_llDuration >= 0, "a negative duration");
  int64_t lastOffset = 0;
  int64_t lastTime = 0;
  for (size_t i = 0; i < reader.m_arSeek.size(); ++i) {
    const _tagFileSeek& e = reader.m_arSeek[i];
    fuzz::Check(e.llOffset >= CPrivateFile::kFileHeadSize && e.llOffset + CPrivateFile::kFrameHeadSize <= fileSize,
                "an index entry outside the file");
    fuzz::Check(i == 0 ? e.llTime == 0 : (e.llOffset > lastOffset && e.llTime >= lastTime),
                "the index is out of order");
    lastOffset = e.llOffset;
    lastTime = e.llTime;
  }

  // Every record once, front to back: their headers and payloads together
  // never add up to more than the file.
  int64_t consumed = CPrivateFile::kFileHeadSize;
  bool firstVideo = true;
  bool firstAudio = true;
  while (Packet pkt{reader.ReadPacket()}) {
    CheckPacket(*pkt, fileSize);
    consumed += CPrivateFile::kFrameHeadSize + pkt->size;
    fuzz::Check(consumed <= fileSize, "records read beyond the end of the file");
    fuzz::Check(reader.m_llReadPos == consumed, "the read position is not after the record handed out");
    if (pkt->pts != AV_NOPTS_VALUE) {
      bool& first = pkt->stream_index == 0 ? firstVideo : firstAudio;
      fuzz::Check(!first || pkt->pts == 0, "the first record of a medium is not at time 0");
      first = false;
    }
  }
  // The end stays the end: a record that could not be handed out is not
  // taken apart on the next call.
  fuzz::Check(Packet{reader.ReadPacket()} == nullptr, "a record appeared after the end");

  const int64_t targets[] = {fuzz::Le64(data, size, 36), fuzz::Le64(data, size, 44), fuzz::Le64(data, size, 52),
                             reader.m_llDuration / 2, reader.m_llDuration};
  for (const int64_t target : targets) {
    const int64_t before = reader.m_llReadPos;
    if (!reader.SeekTime(target)) {
      fuzz::Check(reader.m_llReadPos == before, "a refused seek moved the reader");
      continue;
    }
    fuzz::Check(IsIndexOffset(reader, reader.m_llReadPos), "a seek landed off the index");
    for (int n = 0; n < kReadsAfterSeek; ++n) {
      Packet pkt{reader.ReadPacket()};
      if (!pkt) break;
      CheckPacket(*pkt, fileSize);
      fuzz::Check(reader.m_llReadPos <= fileSize, "read beyond the end of the file after a seek");
    }
  }
  return 0;
}
