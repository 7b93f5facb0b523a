/*
 * Checks the UTF-8 and UTF-16 conversions on valid and broken text, then two path helpers.
 */
#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/Text.h"

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(Text, RoundTripsAcrossPlanes) {
  const std::string samples[] = {"", "plain", "Воспроизвести", "播放列表", "cam \xF0\x9F\x93\xB7 01"};
  for (const auto& s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x93\xB7").size(), 2u) << "outside the BMP: a surrogate pair";
}

// The number of U+FFFD differs by case: a cut sequence gives one, while the overlong form and the
// encoded surrogate give one for each byte. Decoding resumes right after a bad byte, so the z
// behind \xFF survives.
TEST(Text, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFFz", u"a\uFFFDz"},
      {"\xC3", u"\uFFFD"},                 // cut sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD") << "lone surrogate";
}

TEST(Paths, ExecutableDirAndBaseName) {
  EXPECT_EQ(platform::ExecutableDir(), MV_TEST_BIN_DIR);
  EXPECT_EQ(platform::BaseName("/a/b/c.avi"), "c.avi");
  EXPECT_EQ(platform::BaseName("c.avi"), "c.avi");
}
