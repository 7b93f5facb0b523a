#pragma once
// The converter's language, chosen by its first command-line argument, as one
// table for every place it shows: the reading of the arguments, the window's
// caption and labels, and the title the window system gets from the program.
#include <ostream>
#include <string>
#include <vector>

#include "converter/app/TrelkinText.h"

namespace trelkintest {

// What a person sees in each language.
struct LanguageTexts {
  int language;
  const char* caption;  // UTF-8
  const char* current;
  const char* total;
};

inline const LanguageTexts& TextsOf(int language) {
  static const LanguageTexts texts[] = {
      {kLangChinese, "格式转换", "当前进度: ", "总进度: "},
      {kLangEnglish, "Convert", "Current Progress: ", "Total Progress: "},
      {kLangRussian, "Конвертировать", "Текущий прогресс: ", "Общий прогресс: "},
  };
  for (const auto& t : texts)
    if (t.language == language) return t;
  return texts[1];
}

struct LanguageCase {
  const char* name;
  std::vector<std::string> args;  // after the program name
  int language;
  bool program;  // also started as a program: each start takes seconds, so the main rows only
};

inline void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<LanguageCase>& LanguageCases() {
  static const std::vector<LanguageCase> cases = {
      {"NoArgument", {}, kLangEnglish, true},
      {"Chinese1028", {"1028"}, kLangChinese, true},
      {"English1033", {"1033"}, kLangEnglish, true},
      {"Russian1049", {"1049"}, kLangRussian, true},
      // The player reduces every Chinese to 1028, so 2052 is just another number.
      {"Chinese2052IsEnglish", {"2052"}, kLangEnglish, true},
      {"Japanese1041IsEnglish", {"1041"}, kLangEnglish, false},
      {"TwoArguments", {"1033", "1049"}, kLangEnglish, false},
      {"TwoArgumentsRussianFirst", {"1049", "1033"}, kLangEnglish, false},
      {"Empty", {""}, kLangEnglish, false},
      {"NotANumber", {"ru"}, kLangEnglish, false},
      // Read as _wtoi reads: leading blanks and sign, digits up to the first other character.
      {"LeadingBlanks", {"  1049"}, kLangRussian, false},
      {"TrailingJunk", {"1028abc"}, kLangChinese, false},
      {"PlusSign", {"+1049"}, kLangRussian, false},
      // A number, not an option: the program too opens its window.
      {"Negative", {"-1049"}, kLangEnglish, true},
      {"Hexadecimal", {"0x419"}, kLangEnglish, false},
      {"Huge", {"99999999999999999999991049"}, kLangEnglish, false},
  };
  return cases;
}

inline std::vector<LanguageCase> ProgramLanguageCases() {
  std::vector<LanguageCase> rows;
  for (const auto& c : LanguageCases())
    if (c.program) rows.push_back(c);
  return rows;
}

// One row for each language, for tests that only need the language set.
inline std::vector<LanguageCase> OneCasePerLanguage() {
  return {{"Chinese", {"1028"}, kLangChinese, false},
          {"English", {"1033"}, kLangEnglish, false},
          {"Russian", {"1049"}, kLangRussian, false}};
}

}  // namespace trelkintest
