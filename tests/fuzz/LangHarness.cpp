// Language files and currentcfg.ini, through the start-up load, the listing,
// every switch and every lookup. The input is cut into the files of one
// language folder:
//   byte 0       length n of currentcfg.ini (n mod 65)
//   n bytes      currentcfg.ini
//   1 byte       the system language's primary language (sublanguage 1)
//   2 bytes      length m of the English file (little-endian)
//   m bytes      langconfig/0409.ini
//   the rest     langconfig/0419.ini
// A language that was switched to and stored comes back on the next start.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "player/lang/LangConfig.h"
#include "tests/fuzz/FuzzHarness.h"

namespace {

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  size_t Take(size_t n) {
    const size_t from = at;
    at = std::min(size, at + n);
    return from;
  }
  size_t Left() const { return size - at; }
};

void CheckTexts(const CLangConfig& cfg) {
  fuzz::Check(cfg.GetTextCount() == 0 || cfg.GetTextCount() >= LangText::kCount, "a partial text table");
  for (int n = -1; n <= cfg.GetTextCount() + 1; ++n) {
    const std::u16string text = cfg.GetTextU16(n);
    fuzz::Check(text.size() <= CLangConfig::kMaxFieldChars, "a text longer than a field may be");
    fuzz::Check(text.find(u'\n') == std::u16string::npos, "a line feed left in a text");
    (void)cfg.GetText(n);
  }
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  Cursor in{data, size};
  const size_t cfgLen = size > 0 ? data[in.Take(1)] % 65 : 0;
  const size_t cfgAt = in.Take(cfgLen);
  const size_t cfgSize = in.at - cfgAt;
  const int systemLang = 0x400 | (in.Left() > 0 ? data[in.Take(1)] : 0x09);
  const size_t lenAt = in.Take(2);
  const size_t englishLen = lenAt + 2 <= size ? size_t(data[lenAt]) | size_t(data[lenAt + 1]) << 8 : 0;
  const size_t englishAt = in.Take(englishLen);
  const size_t englishSize = in.at - englishAt;
  const size_t russianAt = in.Take(in.Left());

  const std::string folder = fuzz::ScratchDir() + "/langconfig";
  const std::string userDir = fuzz::ScratchDir() + "/user";
  fuzz::RemoveTree(folder);
  fuzz::RemoveTree(userDir);
  ::mkdir(folder.c_str(), 0700);
  fuzz::WriteScratch("langconfig/currentcfg.ini", data + cfgAt, cfgSize);
  fuzz::WriteScratch("langconfig/0409.ini", data + englishAt, englishSize);
  fuzz::WriteScratch("langconfig/0419.ini", data + russianAt, size - russianAt);
  // The user's copy is made on the first start, in a folder that does not exist yet.
  const std::string settings = userDir + "/morvane/currentcfg.ini";

  CLangConfig cfg(folder, settings, systemLang);
  if (!cfg.LoadCurrentConfig()) return 0;
  fuzz::Check(cfg.GetTextCount() == LangText::kCount, "a language loaded without its 33 texts");
  CheckTexts(cfg);
  if (!cfg.EnumLanguages()) return 0;
  fuzz::Check(cfg.GetTextCount() == LangText::kCount + 2 * cfg.GetLanguageCount(),
              "the listing does not follow the loaded texts");
  CheckTexts(cfg);

  for (int k = -1; k <= cfg.GetLanguageCount(); ++k) {
    int id = -1;
    if (!cfg.SwitchLanguage(k, id)) {
      CheckTexts(cfg);
      continue;
    }
    CheckTexts(cfg);
    fuzz::Check(cfg.GetLangID() == CLangConfig::Normalize(id), "switched to another language than asked");
    fuzz::Check(cfg.StoreCurrentConfig(id), "the choice cannot be stored");
    CLangConfig next(folder, settings, systemLang);
    fuzz::Check(next.LoadCurrentConfig(), "the stored choice does not load");
    fuzz::Check(next.GetLangID() == cfg.GetLangID(), "the stored choice comes back as another language");
  }
  return 0;
}
