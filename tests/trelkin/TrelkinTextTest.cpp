/*
 * Checks the choice of language and the texts without opening a window: each row of the shared
 * table goes through LanguageFromArguments, and TrelkinText is compared with literals.
 */
#include <gtest/gtest.h>

#include "converter/app/TrelkinText.h"
#include "tests/trelkin/LanguageCases.h"

namespace {

using trelkintest::LanguageCase;

class LanguageFromCommandLine : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageFromCommandLine, PicksTheLanguage) {
  // The program name comes first, as in a real command line, so the NoArgument row gives a list of
  // one and "1049" stands at index 1.
  QStringList argv{QStringLiteral("/usr/bin/trelkin")};
  for (const auto& a : GetParam().args) argv << QString::fromStdString(a);
  EXPECT_EQ(LanguageFromArguments(argv), GetParam().language);
}

// Row names become test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageFromCommandLine, ::testing::ValuesIn(trelkintest::LanguageCases()),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TrelkinText, CaptionsAndLabelsOfEachLanguage) {
  // These captions also stand in TextsOf, so a changed caption must be changed in both places.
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
