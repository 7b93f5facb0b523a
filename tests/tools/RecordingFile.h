/*
 * Parse loads a whole recording, decodes its 64-byte header and then steps from record to record
 * by adding the 24-byte record header and the declared payload size. A record cut off by the end
 * of the file is kept, with flags saying which part is whole. A missing or too short file gives no
 * records instead of an error, so callers must check for that.
 */
#pragma once
// A deliberately plain reading of recording files, independent of the writer,
// for checking what it put on disk.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testrec {

struct Record {
  int64_t offset = 0;
  int kind = 0;
  uint32_t size = 0;
  int64_t ts = 0;
  bool headerComplete = false;
  bool payloadComplete = false;
  std::vector<uint8_t> payload;  // what the file holds of it
};

struct File {
  std::vector<uint8_t> bytes;
  uint32_t magic = 0;
  uint8_t flags = 0;
  int32_t videoType = 0, width = 0, height = 0, audioType = 0, sampleRate = 0;
  std::vector<Record> records;
};

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes;
  if (!in) return bytes;
  // Opening with ate puts the position at the end, so tellg is the file size.
  bytes.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline File Parse(const std::string& path) {
  File f;
  f.bytes = ReadBytes(path);
  const auto size = static_cast<int64_t>(f.bytes.size());
  if (size < 64) return f;
  const uint8_t* b = f.bytes.data();
  f.magic = Le32(b);
  f.flags = b[7];
  f.videoType = static_cast<int32_t>(Le32(b + 16));
  f.width = static_cast<int32_t>(Le32(b + 20));
  f.height = static_cast<int32_t>(Le32(b + 24));
  f.audioType = static_cast<int32_t>(Le32(b + 28));
  f.sampleRate = static_cast<int32_t>(Le32(b + 32));
  int64_t pos = 64;
  while (pos < size) {
    Record r;
    r.offset = pos;
    r.headerComplete = pos + 24 <= size;
    if (!r.headerComplete) {
      f.records.push_back(r);
      break;
    }
    r.kind = b[pos + 3];
    r.size = Le32(b + pos + 4);
    r.ts = static_cast<int64_t>(uint64_t{Le32(b + pos + 8)} | uint64_t{Le32(b + pos + 12)} << 32);
    const int64_t end = pos + 24 + int64_t{r.size};
    r.payloadComplete = end <= size;
    // The declared size may reach past the file, so the copy stops at its end. In a 100-byte file
    // a record at 64 declaring 50 bytes has end 138 and keeps the 12 bytes from 88; pos = 138 then
    // ends the loop.
    r.payload.assign(b + pos + 24, b + std::min(end, size));
    f.records.push_back(std::move(r));
    pos = end;
  }
  return f;
}

}  // namespace testrec
