// recinfo: prints what the reader finds in a camera recording.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "recording/PrivateFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
const char* CodecName(int id) {
  if (id == 0) return "none";
  const char* n = avcodec_get_name(static_cast<AVCodecID>(id));
  return n != nullptr ? n : "?";
}

// Hours are not wrapped, so a long recording just widens the first field. For example 3725042 ms
// gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 ms, printed as 01:02:05.042.
std::string Clock(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3'600'000,
                ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(stderr, "usage: recinfo FILE\nPrints what the recording reader finds in a camera recording.\n");
    // argc is 2 here only when help was asked for, which exits with 0; a wrong number of arguments
    // exits with 2, distinct from the 1 used for file errors.
    return argc == 2 ? 0 : 2;
  }
  const char* path = argv[1];
  if (!CPrivateFile::IsRecordFile(path)) {
    std::fprintf(stderr, "recinfo: %s: not a camera recording (or it cannot be opened)\n", path);
    return 1;
  }
  CPrivateFile f;
  if (!f.OpenRecord(path)) {
    std::fprintf(stderr, "recinfo: %s: cannot open\n", path);
    return 1;
  }
  std::printf("file:        %s (%" PRId64 " bytes)\n", path, f.GetLength());
  std::printf("video:       %s %dx%d\n", CodecName(f.m_nVideoCodecID), f.m_nWidth, f.m_nHeight);
  if (f.m_nAudioCodecID != 0)
    std::printf("audio:       %s %d Hz, %d channel(s)\n", CodecName(f.m_nAudioCodecID), f.m_nSampleRate, f.m_nChannels);
  else
    std::printf("audio:       none\n");
  std::printf("duration:    %s\n", Clock(f.m_llDuration).c_str());
  std::printf("key frames:  %zu", f.m_arSeek.size());
  if (!f.m_arSeek.empty()) std::printf(" (last at %s)", Clock(f.m_arSeek.back().llTime).c_str());
  std::printf("\n");

  int64_t counts[3] = {};
  int64_t bytes[3] = {};
  int64_t lastPts[2] = {};
  while (AVPacket* p = f.ReadPacket()) {
    // Packets without a time go to slot 2, which lastPts has no room for. For the others the
    // stream index is the array index itself, 0 for video and 1 for audio.
    const int slot = p->pts == AV_NOPTS_VALUE ? 2 : p->stream_index;
    ++counts[slot];
    bytes[slot] += p->size;
    if (slot < 2) lastPts[slot] = p->pts;
    av_packet_free(&p);
  }
  // A read position of 0 is replaced by 64, the size of the file header, so the header is not
  // counted as damage. In a 1000-byte file with a position of 900, the last line reports 100
  // bytes.
  const int64_t end = f.m_llReadPos == 0 ? 64 : f.m_llReadPos;
  std::printf("video:       %" PRId64 " records, %" PRId64 " bytes, last at %s\n", counts[0], bytes[0],
              Clock(lastPts[0]).c_str());
  std::printf("audio:       %" PRId64 " records, %" PRId64 " bytes, last at %s\n", counts[1], bytes[1],
              Clock(lastPts[1]).c_str());
  if (counts[2] != 0) std::printf("undefined:   %" PRId64 " records\n", counts[2]);
  if (end < f.GetLength())
    std::printf("reading ended at offset %" PRId64 ": %" PRId64 " bytes after it are a cut or damaged record\n", end,
                f.GetLength() - end);
  return 0;
}
