#pragma once
// The system's language as a Windows language identifier, which is what the
// language files are named after and what the converter takes on its command
// line. Linux has no such number: it is derived from the locale name.
#include <string_view>

namespace lang {
// "ll[_TT][.codeset][@modifier]" → primary language of ll with the
// sublanguage of territory TT (zh_CN → 0x0804, zh_TW → 0x0404, en_GB →
// 0x0809, ru_RU → 0x0419). Languages without a Windows number give 0x0409,
// as do "C", "POSIX" and an empty name: the programs then speak English.
int LangIdFromLocale(std::string_view locale);

// The locale in force for messages: LC_ALL, else LC_MESSAGES, else LANG
// (the first one set and not empty), mapped as above.
int SystemDefaultLangID();
}  // namespace lang
