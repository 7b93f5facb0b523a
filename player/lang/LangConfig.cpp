#include "player/lang/LangConfig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "player/lang/SystemLanguage.h"

namespace {

constexpr int kMaxFields = 300;
// currentcfg.ini: four characters are wanted; this is enough for four UTF-8
// characters of any width with room to spare, and nothing past it is read.
constexpr size_t kConfigReadBytes = 64;

// A language file's text: everything up to its first zero character, decoded
// as UTF-16 little-endian. A file longer than the buffer is refused rather
// than cut, so a truncated file can never pass for a complete one.
enum class ReadResult { kOk, kCannotOpen, kTooLong };

ReadResult ReadLanguageText(const std::string& path, std::u16string& text) {
  text.clear();
  platform::File file;
  if (!file.Open(path, platform::File::kRead)) return ReadResult::kCannotOpen;
  auto bytes = std::make_unique<unsigned char[]>(CLangConfig::kMaxFileBytes + 1);
  const size_t got = file.Read(bytes.get(), CLangConfig::kMaxFileBytes + 1);
  if (got > CLangConfig::kMaxFileBytes) {
    platform::Trace("language file too long: %s\n", path.c_str());
    return ReadResult::kTooLong;
  }
  text.reserve(got / 2 + 1);
  for (size_t i = 0; i < got; i += 2) {
    // An odd last byte still forms a unit, as it would in a zero-filled buffer.
    const unsigned lo = bytes[i];
    const unsigned hi = i + 1 < got ? bytes[i + 1] : 0u;
    const auto unit = static_cast<char16_t>(lo | (hi << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return ReadResult::kOk;
}

// Field i (from 1) of a language file's text: the characters after comma
// i - 1 and before comma i. Not taken when the text ends before comma i or
// the field is longer than a field may be.
std::optional<std::u16string_view> TakeField(std::u16string_view text, int i) {
  size_t start = 0;
  for (int n = 1;; ++n) {
    const size_t comma = text.find(u',', start);
    if (comma == std::u16string_view::npos) return std::nullopt;
    if (n == i) {
      if (comma - start > CLangConfig::kMaxFieldChars) return std::nullopt;
      return text.substr(start, comma - start);
    }
    start = comma + 1;
  }
}

// "0409", "0x41", "409": an optional "0", then an optional "x" or "X" after
// it, then leading zeros are dropped; 1 to 8 hexadecimal digits must remain.
// Any other character anywhere makes the text no number.
std::optional<int> ReadHexId(std::u16string_view text) {
  if (!text.empty() && text.front() == u'0') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == u'x' || text.front() == u'X')) text.remove_prefix(1);
  }
  while (!text.empty() && text.front() == u'0') text.remove_prefix(1);
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char16_t c : text) {
    uint32_t digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<int>(value);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the folders of a path that are missing, private to the user as the
// base directory rules ask for settings folders.
bool MakeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The user's currentcfg.ini, made from the shipped one when missing. The
// copy is written under a private name and linked into place, so a second
// program starting at the same moment never reads a half-written file and
// never replaces a choice already there.
bool CopyIfMissing(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return true;
  // Anything past the first few characters is ignored when reading; the cap
  // only keeps a damaged shipped file from being copied whole.
  constexpr size_t kMaxCopy = 4096;
  char bytes[kMaxCopy];
  platform::File source;
  if (!source.Open(from, platform::File::kRead)) return false;
  const size_t got = source.Read(bytes, sizeof bytes);
  source.Close();
  if (!MakeParentFolders(to)) return false;

  std::string temp = to + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < got;) {
    const ssize_t n = ::write(fd, bytes + done, got - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::link(temp.c_str(), to.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

std::string DefaultSettingsFile(const std::string& folder) {
  const std::string dir = platform::UserConfigDir();
  return dir.empty() ? folder + "/currentcfg.ini" : dir + "/currentcfg.ini";
}

}  // namespace

CLangConfig::CLangConfig() : CLangConfig(platform::DataDir() + "/langconfig", lang::SystemDefaultLangID()) {
  m_strSettings = DefaultSettingsFile(m_strFolder);
}

CLangConfig::CLangConfig(std::string folder, int systemLangId)
    : m_strFolder(std::move(folder)), m_strSettings(m_strFolder + "/currentcfg.ini"), m_nLangID(systemLangId) {}

CLangConfig::CLangConfig(std::string folder, std::string settingsFile, int systemLangId)
    : m_strFolder(std::move(folder)), m_strSettings(std::move(settingsFile)), m_nLangID(systemLangId) {}

CLangConfig::~CLangConfig() { m_nLangID = 0; }

std::string CLangConfig::LanguageFilePath(int nLangID) const {
  char name[32];
  std::snprintf(name, sizeof name, "0%x.ini", static_cast<unsigned>(Normalize(nLangID)));
  return m_strFolder + "/" + name;
}

std::string CLangConfig::ShippedConfigPath() const { return m_strFolder + "/currentcfg.ini"; }

bool CLangConfig::LoadLanguage(int nLangID) {
  // A refused or missing language still becomes the current one: the
  // converter is handed this number even when English is what got loaded.
  const int n = Normalize(nLangID);
  m_nLangID = n;
  if ((nLangID & 0xFF) > kMaxPrimaryLanguage) return false;

  std::u16string text;
  const ReadResult read = ReadLanguageText(LanguageFilePath(n), text);
  if (read == ReadResult::kCannotOpen) return n != kEnglish && LoadLanguage(kEnglish);

  m_arText.clear();
  m_nLoaded = 0;
  if (read != ReadResult::kOk) return false;

  std::vector<std::u16string> fields;
  int firstMissing = 0;
  for (int i = 1; i <= kMaxFields; ++i) {
    const auto field = TakeField(text, i);
    if (!field) {
      firstMissing = i;
      break;
    }
    fields.emplace_back(*field);
  }
  if (firstMissing != LangText::kCount + 1) return false;
  m_arText = std::move(fields);
  m_nLoaded = m_arText.size();
  return true;
}

bool CLangConfig::LoadCurrentConfig() {
  // A failed copy shows as the open below failing, as a missing file would.
  if (CurrentConfigPath() != ShippedConfigPath()) CopyIfMissing(ShippedConfigPath(), CurrentConfigPath());
  m_bChoiceKept = true;
  char bytes[kConfigReadBytes] = {};
  size_t got = 0;
  platform::File file;
  if (file.Open(CurrentConfigPath(), platform::File::kWrite | platform::File::kShareDeny)) {
    got = file.Read(bytes, sizeof bytes);
  } else {
    // A read-only home, a settings folder that cannot be made, or another
    // copy of the player starting at this moment: the player starts all the
    // same, with the choice it can read, the user's own before the shipped one.
    m_bChoiceKept = ::access(CurrentConfigPath().c_str(), W_OK) == 0;
    platform::Trace("currentcfg.ini cannot be opened for writing (%s)\n", CurrentConfigPath().c_str());
    if (!file.Open(CurrentConfigPath(), platform::File::kRead) &&
        !file.Open(ShippedConfigPath(), platform::File::kRead))
      return false;
    got = file.Read(bytes, sizeof bytes);
  }
  file.Close();

  if (got == 0) {
    if (LoadLanguage(m_nLangID)) return true;
    return LoadLanguage(0);
  }
  std::string_view raw(bytes, got);
  raw = raw.substr(0, raw.find('\0'));
  // An editor may have put a UTF-8 byte-order mark in front of the digits.
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  const std::u16string chars = platform::Utf8ToUtf16(raw);
  const auto id = ReadHexId(std::u16string_view(chars).substr(0, 4));
  return LoadLanguage(id.value_or(0));
}

bool CLangConfig::EnumLanguages() {
  m_arLang.clear();
  // Pairs of an earlier listing go: entry 33 + 2k must belong to code k.
  m_arText.resize(std::min(m_arText.size(), m_nLoaded));

  DIR* dir = ::opendir(m_strFolder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  // The directory's own order is arbitrary on Linux; the menu lists the
  // languages by file name, as they come on the original's file system.
  std::sort(names.begin(), names.end());

  for (const auto& name : names) {
    if (name.size() != 8) continue;
    const std::string path = m_strFolder + "/" + name;
    if (!IsRegularFile(path)) continue;
    std::u16string text;
    if (ReadLanguageText(path, text) != ReadResult::kOk) continue;
    const auto label = TakeField(text, LangText::kLanguageMenu + 1);
    const auto own = TakeField(text, LangText::kLanguageName + 1);
    if (!label || !own) continue;
    m_arText.emplace_back(*label);
    m_arText.emplace_back(*own);
    m_arLang.push_back(name.substr(0, 4));
  }
  return true;
}

bool CLangConfig::SwitchLanguage(int k, int& nLangID) {
  if (k < 0 || k >= GetLanguageCount()) return false;
  const auto id = ReadHexId(platform::Utf8ToUtf16(m_arLang[static_cast<size_t>(k)]));
  if (!id) return false;
  nLangID = *id;
  if (*id == m_nLangID) return false;
  if (!LoadLanguage(*id)) return false;
  return EnumLanguages();
}

std::u16string CLangConfig::GetTextU16(int n) const {
  if (n < 0 || n >= GetTextCount()) return {};
  std::u16string text = m_arText[static_cast<size_t>(n)];
  std::erase(text, u'\n');
  // The first character is the byte-order mark (entry 0) or the carriage
  // return that ended the previous line.
  if (!text.empty()) text.erase(0, 1);
  return text;
}

std::string CLangConfig::GetText(int n) const { return platform::Utf16ToUtf8(GetTextU16(n)); }

std::string CLangConfig::GetLanguageCode(int k) const {
  if (k < 0 || k >= GetLanguageCount()) return {};
  return m_arLang[static_cast<size_t>(k)];
}

bool CLangConfig::StoreCurrentConfig(int nLangID) const {
  char text[16] = {};
  const auto id = static_cast<unsigned>(nLangID);
  if (nLangID > 0xFFF) {
    std::snprintf(text, sizeof text, "%x", id);
  } else {
    std::snprintf(text, sizeof text, "0%x", id);
  }
  // Four characters and a zero byte; the rest of the file stays as it was.
  char record[5] = {};
  std::copy_n(text, std::min<size_t>(4, std::char_traits<char>::length(text)), record);
  platform::File file;
  if (!file.Open(CurrentConfigPath(), platform::File::kWrite)) return false;
  return file.Write(record, sizeof record) == sizeof record;
}
