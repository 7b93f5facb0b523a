// Builds a language file from its UTF-8 source: the byte-order mark, then
// each text followed by a comma and CR LF, all UTF-16 little-endian.
// usage: mv_langpack <source.txt> <output.ini>
// Refuses sources the player could not load: not exactly 33 texts, a comma
// or control character inside a text, or a text too long for a field.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace {
constexpr size_t kTexts = 33;
constexpr size_t kMaxFieldChars = 255;  // including the mark or CR LF in front

int Fail(const std::string& source, size_t line, const std::string& why) {
  std::fprintf(stderr, "%s:%zu: %s\n", source.c_str(), line, why.c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source.txt> <output.ini>\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  std::ifstream in(source, std::ios::binary);
  if (!in) return Fail(source, 0, "cannot read");

  std::vector<std::u16string> texts;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '#') continue;
    const std::u16string text = platform::Utf8ToUtf16(line);
    for (const char16_t c : text) {
      if (c == u',') return Fail(source, number, "a text may not contain a comma");
      if (c < 0x20 || c == 0xFFFD) return Fail(source, number, "control character or malformed UTF-8");
    }
    if (text.size() + 2 > kMaxFieldChars) return Fail(source, number, "text too long");
    texts.push_back(text);
  }
  if (texts.size() != kTexts) {
    return Fail(source, number, "expected " + std::to_string(kTexts) + " texts, found " + std::to_string(texts.size()));
  }

  std::u16string file = u"\uFEFF";
  for (const auto& t : texts) file += t + u",\r\n";
  std::string bytes;
  for (const char16_t c : file) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return Fail(argv[2], 0, "cannot write");
  return 0;
}
