#include <gtest/gtest.h>

#include "converter/app/TrelkinText.h"

namespace {

struct LanguageCase {
  const char* name;
  QStringList args;  // after the program name
  int language;
};

class LanguageFromCommandLine : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageFromCommandLine, PicksTheLanguage) {
  QStringList argv{QStringLiteral("/usr/bin/trelkin")};
  argv += GetParam().args;
  EXPECT_EQ(LanguageFromArguments(argv), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageFromCommandLine,
    ::testing::Values(LanguageCase{"NoArgument", {}, kLangEnglish},
                      LanguageCase{"Chinese1028", {"1028"}, kLangChinese},
                      LanguageCase{"English1033", {"1033"}, kLangEnglish},
                      LanguageCase{"Russian1049", {"1049"}, kLangRussian},
                      // The player reduces every Chinese to 1028, so 2052 is just another number.
                      LanguageCase{"Chinese2052IsEnglish", {"2052"}, kLangEnglish},
                      LanguageCase{"Japanese1041IsEnglish", {"1041"}, kLangEnglish},
                      LanguageCase{"TwoArguments", {"1033", "1049"}, kLangEnglish},
                      LanguageCase{"TwoArgumentsRussianFirst", {"1049", "1033"}, kLangEnglish},
                      LanguageCase{"Empty", {""}, kLangEnglish},
                      LanguageCase{"NotANumber", {"ru"}, kLangEnglish},
                      // Read as _wtoi reads: leading blanks and sign, digits up to the first other character.
                      LanguageCase{"LeadingBlanks", {"  1049"}, kLangRussian},
                      LanguageCase{"TrailingJunk", {"1028abc"}, kLangChinese},
                      LanguageCase{"PlusSign", {"+1049"}, kLangRussian},
                      LanguageCase{"Negative", {"-1049"}, kLangEnglish},
                      LanguageCase{"Hexadecimal", {"0x419"}, kLangEnglish},
                      LanguageCase{"Huge", {"99999999999999999999991049"}, kLangEnglish}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(TrelkinText, CaptionsAndLabelsOfEachLanguage) {
  EXPECT_EQ(TrelkinText(kTextCaption, kLangChinese), QStringLiteral("格式转换"));
  EXPECT_EQ(TrelkinText(kTextCaption, kLangEnglish), QStringLiteral("Convert"));
  EXPECT_EQ(TrelkinText(kTextCaption, kLangRussian), QStringLiteral("Конвертировать"));
  // The labels end in a blank: the file name and the count follow them.
  EXPECT_EQ(TrelkinText(kTextCurrentProgress, kLangRussian), QStringLiteral("Текущий прогресс: "));
  EXPECT_EQ(TrelkinText(kTextTotalProgress, kLangRussian), QStringLiteral("Общий прогресс: "));
  EXPECT_EQ(TrelkinText(kTextTotalProgress, kLangChinese), QStringLiteral("总进度: "));
  EXPECT_EQ(TrelkinText(kTextSelectFiles, kLangEnglish), QStringLiteral("Select the file "));
  // Out of range: nothing, or English.
  EXPECT_TRUE(TrelkinText(kTextCount, kLangEnglish).isEmpty());
  EXPECT_EQ(TrelkinText(kTextCaption, 7), QStringLiteral("Convert"));
}

}  // namespace
