/*
 * Builds the input of the language tests: Fields makes the texts, FileText joins them into one
 * file's text, Utf16Le turns that into bytes, and TempFolder stores them in a folder of its own
 * that it deletes at the end.
 */
#pragma once
// Language folders made on the fly for the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace langtest {

// Raw bytes of a language file: the byte-order mark, then each field as
// "text,\r\n", all UTF-16 little-endian.
inline std::string Utf16Le(const std::u16string& s) {
  std::string out;
  for (const char16_t c : s) {
    // Low byte first, so the mark U+FEFF comes out as FF FE.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

inline std::u16string FileText(const std::vector<std::u16string>& fields, const std::u16string& tail = u"") {
  std::u16string text = u"\uFEFF";
  for (size_t i = 0; i < fields.size(); ++i) {
    // The line break goes in front of each field but the first, so a reader splitting at commas
    // finds it at the start of the next text. The tail follows the last comma.
    if (i > 0) text += u"\r\n";
    text += fields[i];
    text += u',';
  }
  return text + tail;
}

// 33 distinct texts "<tag> 0" ... "<tag> 32", with the language's menu
// label and name in fields 19 and 20.
inline std::vector<std::u16string> Fields(const std::u16string& tag, int count = 33) {
  std::vector<std::u16string> f;
  for (int i = 0; i < count; ++i) {
    std::u16string t = tag + u" ";
    for (char c : std::to_string(i)) t += static_cast<char16_t>(c);
    f.push_back(t);
  }
  // Shorter lists have no field 20 and keep their plain texts.
  if (count > 19) {
    f[18] = tag + u" menu";
    f[19] = tag + u" name";
  }
  return f;
}

class TempFolder {
 public:
  TempFolder() {
    static int serial = 0;
    // The process number keeps parallel test runs apart, the counter the folders within one run.
    m_path = std::filesystem::path(::testing::TempDir()) /
             ("lang_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    // The error code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path() const { return m_path.string(); }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream out(m_path / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteLanguage(const std::string& name, const std::u16string& text) const {
    WriteBytes(name, Utf16Le(text));
  }
  void WriteLanguage(const std::string& name, const std::vector<std::u16string>& fields) const {
    WriteLanguage(name, FileText(fields, u"\r\n"));
  }
  std::string ReadBytes(const std::string& name) const {
    std::ifstream in(m_path / name, std::ios::binary);
    std::string out;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) out.append(chunk, static_cast<size_t>(in.gcount()));
    return out;
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace langtest
