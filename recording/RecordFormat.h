#pragma once
// The layout of a camera recording file, in one place for the reader, the
// recording writer and the tests: a 64-byte file header, then frame records
// (a 24-byte frame header and its payload) back to back. All integers are
// little-endian. Header only and free of FFmpeg, so the writer tool links
// nothing new.
#include <cstdint>
#include <cstring>

namespace recfmt {

inline constexpr uint32_t kMagic = 0x20151105;
inline constexpr int64_t kFileHeadSize = 64;
inline constexpr int64_t kFrameHeadSize = 24;
inline constexpr int64_t kDayMs = 86'400'000;

// File header fields (byte offsets). Bytes 4-6, 8-15 and 36-63 mean nothing
// to any reader; cameras fill them as they like.
namespace head {
inline constexpr int kMagic = 0;
inline constexpr int kFlags = 7;
inline constexpr uint8_t kFlagAudio = 0x02;  // the only flag bit read
inline constexpr int kVideoType = 16;
inline constexpr int kWidth = 20;
inline constexpr int kHeight = 24;
inline constexpr int kAudioType = 28;
inline constexpr int kSampleRate = 32;
}  // namespace head

// Frame header fields (byte offsets). The low 24 bits of the first word and
// bytes 16-23 mean nothing to any reader.
namespace frame {
inline constexpr int kKind = 3;  // the first word's most significant byte
inline constexpr int kSize = 4;
inline constexpr int kTimestamp = 8;
}  // namespace frame

// The header's codec fields. Any video type but H265 is H.264; an audio type
// outside these leaves the recording silent.
enum class VideoType : int32_t { H264 = 0, H265 = 3 };
enum class AudioType : int32_t { MuLaw = 0, ALaw = 1, Aac = 2 };

// What a frame record holds. Kinds above kVideo are not defined.
enum RecordKind : uint8_t { kAudio = 0, kKeyFrame = 1, kVideo = 2 };
inline constexpr bool IsDefinedKind(uint8_t kind) { return kind <= kVideo; }

inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int64_t Get64(const uint8_t* p) { return static_cast<int64_t>(uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32); }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Recording times are differenced and shifted modulo 2^64: damaged stamps
// may lie anywhere in the 64-bit range, where plain arithmetic overflows;
// the result is exact for every pair of times a camera writes.
inline int64_t TimeSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t TimeAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

inline bool HasMagic(const uint8_t* fileHead) { return Get32(fileHead + head::kMagic) == kMagic; }

// The fields of a frame header that readers use.
struct FrameHead {
  uint8_t kind = 0;
  uint32_t size = 0;
  int64_t timestamp = 0;
};
inline FrameHead ParseFrameHead(const uint8_t* p) {
  return {p[frame::kKind], Get32(p + frame::kSize), Get64(p + frame::kTimestamp)};
}
// A frame header with every byte that no reader uses set to zero.
inline void EncodeFrameHead(uint8_t out[kFrameHeadSize], uint8_t kind, uint32_t size, int64_t timestampMs) {
  std::memset(out, 0, kFrameHeadSize);
  out[frame::kKind] = kind;
  Put32(out + frame::kSize, size);
  Put64(out + frame::kTimestamp, static_cast<uint64_t>(timestampMs));
}

}  // namespace recfmt
