/*
 * Exercises CLangConfig against real files: the tests fill throwaway folders with language files,
 * build the object on them and check the outcome through its getters. Three pieces of state are
 * followed: the table of texts, the current language identifier, and the listing, whose label and
 * name pairs sit in the table behind the 33 texts. A load fills the texts, a listing adds the
 * pairs, and a switch picks a language by its place in the listing, so it needs one first.
 * Start-up reads the choice from currentcfg.ini, in the language folder itself or as a user's copy
 * in a settings folder.
 */
#include "player/lang/LangConfig.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "LangTestFiles.h"

using langtest::Fields;
using langtest::FileText;
using langtest::TempFolder;

namespace {

// The four hex digits of an identifier are also its file name: 0x0409 is read from 0409.ini.
constexpr int kEnglish = 0x0409;
constexpr int kChinese = 0x0404;
constexpr int kRussian = 0x0419;

// GoogleTest builds a new fixture for each test, so no test sees another's files. The folder
// starts empty; a test that wants the usual content calls Ship() itself.
class LangConfigTest : public ::testing::Test {
 protected:
  // A folder as shipped: three languages and an empty currentcfg.ini.
  void Ship() {
    // The tag starts each text of its language ("zh 0", "zh 1"), so a single lookup tells which
    // file was loaded.
    dir.WriteLanguage("0404.ini", Fields(u"zh"));
    dir.WriteLanguage("0409.ini", Fields(u"en"));
    dir.WriteLanguage("0419.ini", Fields(u"ru"));
    dir.WriteBytes("currentcfg.ini", "");
  }
  TempFolder dir;
};

// ---------------------------------------------------------------- loading

TEST_F(LangConfigTest, FileContentsDecideWhetherALanguageLoads) {
  auto fields = Fields(u"en");
  auto longField = fields;
  longField[5] = std::u16string(253, u'w');  // with its CR LF: 255, the most a field may hold
  auto tooLong = fields;
  // One character more: 254 plus the CR LF that FileText puts in front makes 256.
  tooLong[5] = std::u16string(254, u'w');
  auto nulInside = FileText(fields, u"\r\n");
  // Index 40 is the comma that ends "en 5": the mark and "en 0," take 0 to 5, and each later field
  // takes seven with its CR LF. A reader that stops at the zero finds five finished fields instead
  // of 33.
  nulInside[40] = u'\0';
  // 33 proper fields and 400 empty ones, 433 commas in all, far past what the table accepts.
  std::u16string manyCommas = FileText(Fields(u"en", 33), std::u16string(400, u','));
  struct Case {
    const char* what;
    std::u16string text;
    bool loads;
  } cases[] = {
      {"33 fields, line break after the last", FileText(fields, u"\r\n"), true},
      {"33 fields, nothing after the last comma", FileText(fields), true},
      {"33 fields, text without a comma after the last", FileText(fields, u"\r\nend of file"), true},
      {"a field of exactly 255 characters", FileText(longField, u"\r\n"), true},
      {"a 34th comma-ended field", FileText(Fields(u"en", 34), u"\r\n"), false},
      {"32 fields", FileText(Fields(u"en", 32), u"\r\n"), false},
      {"a field of 256 characters", FileText(tooLong, u"\r\n"), false},
      {"a zero character cuts the text short", nulInside, false},
      {"hundreds of commas", manyCommas, false},
      {"empty file", u"", false},
  };
  // Each round overwrites the same file and starts from a new object, so a table left by the round
  // before cannot make a failed load look good.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.WriteLanguage("0409.ini", c.text);
    CLangConfig lang(dir.Path(), kEnglish);
    EXPECT_EQ(lang.LoadLanguage(kEnglish), c.loads);
    EXPECT_EQ(lang.GetTextCount(), c.loads ? 33 : 0) << "a failed load leaves the table empty";
    // Checked for the failing files too: the identifier becomes current even when its file is
    // refused.
    EXPECT_EQ(lang.GetLangID(), kEnglish);
    if (c.loads) {
      EXPECT_EQ(lang.GetText(0), "en 0") << "the byte-order mark is not part of the text";
      EXPECT_EQ(lang.GetText(32), "en 32");
    }
  }
}

TEST_F(LangConfigTest, FilesLongerThanTheBufferAreRefusedNotCut) {
  // A valid file padded with comma-free text to exactly the buffer size
  // loads; one byte more is refused, although its fields are the same.
  const std::u16string valid = FileText(Fields(u"en"), u"\r\n");
  // The limit is in bytes and the text in two-byte units, hence the division. The byte-order mark
  // is already counted in valid.size().
  const size_t pad = CLangConfig::kMaxFileBytes / 2 - valid.size();
  const std::string atLimit = langtest::Utf16Le(valid + std::u16string(pad, u'x'));
  ASSERT_EQ(atLimit.size(), CLangConfig::kMaxFileBytes);

  dir.WriteBytes("0409.ini", atLimit);
  CLangConfig lang(dir.Path(), kEnglish);
  EXPECT_TRUE(lang.LoadLanguage(kEnglish));

  // The object still holds the 33 texts of the load above, so the count of 0 below shows that a
  // refusal for size empties the table as well.
  dir.WriteBytes("0409.ini", atLimit + "x");
  EXPECT_FALSE(lang.LoadLanguage(kEnglish));
  EXPECT_EQ(lang.GetTextCount(), 0);

  // A huge file of commas must neither load nor run past anything.
  dir.WriteBytes("0409.ini", std::string(4 * CLangConfig::kMaxFileBytes, ','));
  EXPECT_FALSE(lang.LoadLanguage(kEnglish));
}

// The expected identifiers keep the primary language and replace the regional part by 04: 2052 is
// 0x0804 and becomes 0x0404, 3081 is 0x0C09 and becomes 0x0409. One file thus serves all regions
// of a language.
TEST_F(LangConfigTest, IdentifiersAreNormalisedToTheirPrimaryLanguage) {
  Ship();
  struct Case {
    int asked;
    int current;
    const char* first;
  } cases[] = {
      {2052, kChinese, "zh 0"},  // Chinese (PRC) uses the one Chinese file
      {0x0C04, kChinese, "zh 0"},
      {3081, kEnglish, "en 0"},  // English (Australia)
      {kRussian, kRussian, "ru 0"},
  };
  for (const auto& c : cases) {
    CLangConfig lang(dir.Path(), kEnglish);
    // The return value alone would not do: an English fallback also returns true, so the
    // identifier and the first text are compared too.
    EXPECT_TRUE(lang.LoadLanguage(c.asked)) << c.asked;
    EXPECT_EQ(lang.GetLangID(), c.current) << c.asked;
    EXPECT_EQ(lang.GetText(0), c.first) << c.asked;
  }
}

TEST_F(LangConfigTest, MissingLanguageFallsBackToEnglishButKeepsItsIdentifier) {
  Ship();
  CLangConfig lang(dir.Path(), kEnglish);
  EXPECT_TRUE(lang.LoadLanguage(0x0407));  // no German file
  EXPECT_EQ(lang.GetText(4), "en 4");
  // The English load is what ran last, so English is what is current.
  EXPECT_EQ(lang.GetLangID(), kEnglish);

  // With 0409.ini gone the fallback has nothing to load either, so a missing language now fails,
  // and so does asking for English itself.
  std::filesystem::remove(dir.File("0409.ini"));
  EXPECT_FALSE(lang.LoadLanguage(0x0407));
  EXPECT_FALSE(lang.LoadLanguage(kEnglish));
}

TEST_F(LangConfigTest, BrokenLanguageFileFailsWithoutFallingBack) {
  Ship();
  // 34 fields are one too many. The file exists, so this is a broken language and not a missing
  // one, and English must not stand in for it.
  dir.WriteLanguage("0419.ini", Fields(u"ru", 34));
  CLangConfig lang(dir.Path(), kEnglish);
  ASSERT_TRUE(lang.LoadLanguage(kEnglish));
  // Listing first puts label and name pairs behind the 33 texts, so the count of 0 below covers
  // both parts of the table.
  ASSERT_TRUE(lang.EnumLanguages());
  EXPECT_FALSE(lang.LoadLanguage(kRussian));
  EXPECT_EQ(lang.GetTextCount(), 0) << "the listed pairs go with the texts";
  EXPECT_EQ(lang.GetLangID(), kRussian);
}

TEST_F(LangConfigTest, UnreadableLanguageFileCountsAsMissing) {
  Ship();
  std::filesystem::remove(dir.File("0419.ini"));
  // A folder can take the name of a language file but cannot be read as one. Unlike the file with
  // a wrong field count above, this leads to the English fallback.
  std::filesystem::create_directory(dir.File("0419.ini"));
  CLangConfig lang(dir.Path(), kEnglish);
  EXPECT_TRUE(lang.LoadLanguage(kRussian));
  EXPECT_EQ(lang.GetText(0), "en 0");
}

TEST_F(LangConfigTest, PrimaryLanguageAbove56IsRefusedAndKeepsTheTable) {
  Ship();
  dir.WriteLanguage("0439.ini", Fields(u"hi"));  // present, but beyond the accepted range
  CLangConfig lang(dir.Path(), kEnglish);
  // Russian is loaded first so that there is a table to keep. The refusal of 0x0439 (primary
  // language 0x39, which is 57) comes before the table is touched, unlike a failed read, which
  // empties it.
  ASSERT_TRUE(lang.LoadLanguage(kRussian));
  EXPECT_FALSE(lang.LoadLanguage(0x0439));
  EXPECT_EQ(lang.GetLangID(), 0x0439) << "the refused identifier is current all the same";
  EXPECT_EQ(lang.GetText(0), "ru 0");
  // 0x38 is 56, the last value accepted. No 0438.ini exists, so success here means the English
  // texts.
  EXPECT_TRUE(lang.LoadLanguage(0x0438)) << "56 itself is accepted (and falls back to English)";
}

// ------------------------------------------------------- the start-up load

TEST_F(LangConfigTest, CurrentConfigChoosesTheLanguage) {
  Ship();
  // Four digits that count and 100000 that do not: the length of the file must not matter, since
  // the choice is in its first four characters.
  const std::string long0419 = "0419" + std::string(100000, '7');
  struct Case {
    const char* what;
    std::string cfg;
    int system;
    bool loads;
    int current;
    const char* first;
  } cases[] = {
      {"empty: the system's language", "", 2052, true, kChinese, "zh 0"},
      {"empty, system language without a file", "", 0x0407, true, kEnglish, "en 0"},
      {"empty, system language out of range", "", 0x0441, true, kEnglish, "en 0"},
      {"as the language menu writes it", std::string("0419\0", 5), kEnglish, true, kRussian, "ru 0"},
      {"rest of an older, longer choice after the zero", std::string("0404\0" "9xyz", 9), kEnglish, true,
       kChinese, "zh 0"},
      {"characters after the fourth are ignored", "0404 and more", kEnglish, true, kChinese, "zh 0"},
      {"a very long file", long0419, kEnglish, true, kRussian, "ru 0"},
      {"line break after the digits", "0419\n", kEnglish, true, kRussian, "ru 0"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "0419", kEnglish, true, kRussian, "ru 0"},
      {"0x41 is 65, beyond the accepted range", "0x41", kEnglish, false, 0x0441, nullptr},
      {"no prefix", "419", kEnglish, true, kRussian, "ru 0"},
      {"not a number: English", "zz", kChinese, true, kEnglish, "en 0"},
      {"a non-digit inside: English", "04g9", kChinese, true, kEnglish, "en 0"},
      {"only zeros: English", "0000", kChinese, true, kEnglish, "en 0"},
      {"choice without a file: English", "0407", kChinese, true, kEnglish, "en 0"},
      {"binary rubbish", std::string("\xFF\xFE\x00\x01", 4), kChinese, true, kEnglish, "en 0"},
  };
  // The system language passed in differs from the expected result wherever the file has to
  // decide; with an empty file it is what decides. The digits are read as hexadecimal, so "419"
  // without its zero is still 0x0419.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.WriteBytes("currentcfg.ini", c.cfg);
    CLangConfig lang(dir.Path(), c.system);
    EXPECT_EQ(lang.LoadCurrentConfig(), c.loads);
    EXPECT_EQ(lang.GetLangID(), c.current);
    // The refused choice has no text to compare, and a null pointer must not reach the string
    // comparison.
    if (c.first != nullptr) {
      EXPECT_EQ(lang.GetText(0), c.first);
    }
  }
}

TEST_F(LangConfigTest, StartUpFailsWithoutAUsableCurrentConfig) {
  // The three blocks share one folder and depend on their order: the first removes currentcfg.ini,
  // the second writes it anew, and the third takes away two languages.
  Ship();
  {
    std::filesystem::remove(dir.File("currentcfg.ini"));
    CLangConfig lang(dir.Path(), kEnglish);
    EXPECT_FALSE(lang.LoadCurrentConfig()) << "missing";
    EXPECT_FALSE(std::filesystem::exists(dir.File("currentcfg.ini"))) << "never created";
  }
  {
    dir.WriteBytes("currentcfg.ini", "");
    // A flock lock belongs to the open file description, not to the process. Holding it through
    // this separate descriptor therefore conflicts with a lock taken through another open of the
    // file, just as a second process would.
    const int fd = ::open(dir.File("currentcfg.ini").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // A second copy of the player starting at the same moment holds it briefly.
    CLangConfig lang(dir.Path(), kEnglish);
    EXPECT_TRUE(lang.LoadCurrentConfig()) << "held by another process";
    // Being locked for a moment is not the same as being unwritable, so the choice still counts as
    // one that can be kept.
    EXPECT_TRUE(lang.CanKeepChoice());
    ::close(fd);
    EXPECT_TRUE(lang.LoadCurrentConfig()) << "and usable once it is released";
  }
  {
    dir.WriteBytes("currentcfg.ini", "0419");
    // 0404.ini is still there, but the fallback goes to English and to no other language, so
    // start-up fails.
    std::filesystem::remove(dir.File("0409.ini"));
    std::filesystem::remove(dir.File("0419.ini"));
    CLangConfig lang(dir.Path(), kEnglish);
    EXPECT_FALSE(lang.LoadCurrentConfig()) << "neither the choice nor English";
  }
}

TEST_F(LangConfigTest, StoredChoiceIsReadBackAtTheNextStart) {
  Ship();
  // Longer than what gets stored, to show that the file is overwritten in place and not cut: the
  // five bytes "0x040" give way to "0419" and a zero, and "4 old choice" remains.
  dir.WriteBytes("currentcfg.ini", "0x0404 old choice");
  CLangConfig lang(dir.Path(), kEnglish);
  ASSERT_TRUE(lang.StoreCurrentConfig(kRussian));
  // The literal is split because "\04" would be read as one octal escape. The length of 17 is
  // given because the text holds a zero byte.
  EXPECT_EQ(dir.ReadBytes("currentcfg.ini"), std::string("0419\0" "4 old choice", 17))
      << "four digits and a zero over the start; the rest stays";

  // A new object, so the identifier can come only from the file; the system language given here is
  // English.
  CLangConfig next(dir.Path(), kEnglish);
  ASSERT_TRUE(next.LoadCurrentConfig());
  EXPECT_EQ(next.GetLangID(), kRussian);

  // Storing needs an existing file: it returns false and does not create one.
  std::filesystem::remove(dir.File("currentcfg.ini"));
  EXPECT_FALSE(lang.StoreCurrentConfig(kEnglish));
  EXPECT_FALSE(std::filesystem::exists(dir.File("currentcfg.ini")));
}

// ------------------------------------------------------- listing, switching

TEST_F(LangConfigTest, ListingAppendsEachLanguagesLabelAndName) {
  Ship();
  CLangConfig lang(dir.Path(), kEnglish);
  ASSERT_TRUE(lang.LoadCurrentConfig());
  ASSERT_TRUE(lang.EnumLanguages());
  // The codes come out in ascending order, whatever order the folder yields its files in. The
  // indices below rely on that.
  ASSERT_EQ(lang.GetLanguageCount(), 3);
  EXPECT_EQ(lang.GetLanguageCode(0), "0404");
  EXPECT_EQ(lang.GetLanguageCode(1), "0409");
  EXPECT_EQ(lang.GetLanguageCode(2), "0419");
  EXPECT_EQ(lang.GetLanguageCode(3), "");
  // 33 texts and a label and a name for each of the three languages: 33 + 3 * 2 = 39.
  EXPECT_EQ(lang.GetTextCount(), 39);
  EXPECT_EQ(lang.GetText(LangText::ListedMenuLabel(0)), "zh menu");
  EXPECT_EQ(lang.GetText(LangText::ListedName(0)), "zh name");
  EXPECT_EQ(lang.GetText(LangText::ListedMenuLabel(2)), "ru menu");
  EXPECT_EQ(lang.GetText(LangText::ListedName(2)), "ru name");
  // The current language's own label, read from its 33 texts and not from a listed pair.
  EXPECT_EQ(lang.GetText(LangText::kLanguageMenu), "en menu");

  // Listing again replaces the pairs instead of piling them up.
  dir.WriteLanguage("0407.ini", Fields(u"de"));
  // 0407 sorts in between, so English moves from index 1 to 2: an index from an earlier listing is
  // not valid after a new one. The count is 33 + 4 * 2 = 41.
  ASSERT_TRUE(lang.EnumLanguages());
  EXPECT_EQ(lang.GetLanguageCount(), 4);
  EXPECT_EQ(lang.GetTextCount(), 41);
  EXPECT_EQ(lang.GetLanguageCode(0), "0404");
  EXPECT_EQ(lang.GetLanguageCode(1), "0407");
  EXPECT_EQ(lang.GetText(LangText::ListedName(1)), "de name");
}

TEST_F(LangConfigTest, ListingSkipsWhatIsNotALanguageFile) {
  Ship();
  auto tooLong = Fields(u"xx");
  // Index 19 is the name, the twentieth field. Listing reads it, so its 300 characters are enough
  // to leave the language out.
  tooLong[19] = std::u16string(300, u'n');
  dir.WriteLanguage("0405.ini", tooLong);                  // its name field is too long
  dir.WriteLanguage("0406.ini", Fields(u"da", 19));        // no field 20
  dir.WriteLanguage("0408.ini", Fields(u"el", 20));        // too few fields to load, but listed
  // This name has eight characters like "0409.ini", so its length does not rule it out.
  dir.WriteBytes("notes.md", "plain text, with commas, but not UTF-16,");
  dir.WriteLanguage("04091.ini", Fields(u"long name"));    // not 8 characters
  std::filesystem::create_directory(dir.File("0411.ini"));  // a folder
  // The spaces alone fill the size limit, and the mark and the fields in front of them push the
  // file over it.
  dir.WriteLanguage("0412.ini", FileText(Fields(u"ko"), std::u16string(CLangConfig::kMaxFileBytes / 2, u' ')));  // too long

  CLangConfig lang(dir.Path(), kEnglish);
  ASSERT_TRUE(lang.LoadLanguage(kEnglish));
  ASSERT_TRUE(lang.EnumLanguages());
  ASSERT_EQ(lang.GetLanguageCount(), 4);
  EXPECT_EQ(lang.GetLanguageCode(0), "0404");
  EXPECT_EQ(lang.GetLanguageCode(1), "0408");
  EXPECT_EQ(lang.GetLanguageCode(2), "0409");
  EXPECT_EQ(lang.GetLanguageCode(3), "0419");
  // Four languages were listed, with two entries each. 0408 is among them although loading it
  // would fail, so being listed does not promise that a switch succeeds.
  EXPECT_EQ(lang.GetTextCount(), 33 + 8);
}

TEST_F(LangConfigTest, ListingAMissingFolderFails) {
  // The path lies inside the test's folder but is not created, so listing has no folder to open.
  // An empty folder is a success with no languages instead.
  CLangConfig lang(dir.File("nowhere"), kEnglish);
  EXPECT_FALSE(lang.EnumLanguages());
  EXPECT_EQ(lang.GetLanguageCount(), 0);

  CLangConfig empty(dir.Path(), kEnglish);
  EXPECT_TRUE(empty.EnumLanguages()) << "an empty folder is found, with nothing in it";
  EXPECT_EQ(empty.GetLanguageCount(), 0);
}

TEST_F(LangConfigTest, SwitchingLoadsAnotherListedLanguage) {
  Ship();
  CLangConfig lang(dir.Path(), kEnglish);
  ASSERT_TRUE(lang.LoadCurrentConfig());
  ASSERT_TRUE(lang.EnumLanguages());

  // A value no language has, so that the checks show whether the call wrote to it.
  int id = -1;
  // False does not mean failure here: the identifier is filled in, and the table with its listed
  // pairs is left as it was.
  EXPECT_FALSE(lang.SwitchLanguage(1, id)) << "English is current already";
  EXPECT_EQ(id, kEnglish);
  EXPECT_EQ(lang.GetTextCount(), 39);
  EXPECT_EQ(lang.GetText(0), "en 0");

  id = -1;
  // Three languages are listed, so 3 is the first index past the end.
  EXPECT_FALSE(lang.SwitchLanguage(3, id));
  EXPECT_FALSE(lang.SwitchLanguage(-1, id));
  EXPECT_EQ(id, -1) << "an out-of-range choice leaves the identifier alone";

  EXPECT_TRUE(lang.SwitchLanguage(2, id));
  EXPECT_EQ(id, kRussian);
  EXPECT_EQ(lang.GetLangID(), kRussian);
  EXPECT_EQ(lang.GetText(0), "ru 0");
  // The switch replaces the first 33 texts and keeps the six listed entries, so the language menu
  // needs no new listing.
  EXPECT_EQ(lang.GetTextCount(), 39);
  EXPECT_EQ(lang.GetText(LangText::ListedName(0)), "zh name");

  dir.WriteLanguage("0404.ini", Fields(u"zh", 30));  // broken after it was listed
  EXPECT_FALSE(lang.SwitchLanguage(0, id));
  // The identifier is handed out before the outcome of the load is known, so it is set although
  // the switch failed.
  EXPECT_EQ(id, kChinese);
}

// ------------------------------------------------------------- text lookup

TEST_F(LangConfigTest, TextsLoseTheirLineBreaksAndLeadingMark) {
  std::vector<std::u16string> fields = Fields(u"t");
  fields[7] = u"\nPlay";                 // after the previous line's CR LF: "\r\n\nPlay"
  fields[8] = u"Воспроизвести\r";        // a lone CR inside stays
  fields[9] = u"";
  fields[10] = u"a\nb\nc";
  dir.WriteLanguage("0409.ini", fields);
  CLangConfig lang(dir.Path(), kEnglish);
  ASSERT_TRUE(lang.LoadLanguage(kEnglish));
  // The lookup drops the first character, here the CR that follows the previous comma, and then
  // each LF: "\r\n\nPlay" becomes "Play".
  EXPECT_EQ(lang.GetText(7), "Play");
  // Only the CR in front is dropped; the one at the end of the text survives, in UTF-8 and in
  // UTF-16 alike.
  EXPECT_EQ(lang.GetText(8), "Воспроизвести\r");
  EXPECT_EQ(lang.GetTextU16(8), u"Воспроизвести\r");
  EXPECT_EQ(lang.GetText(9), "");
  EXPECT_EQ(lang.GetText(10), "abc");
  // 33 is the first index past the table. An index outside it gives an empty text, the same as the
  // empty field 9.
  EXPECT_EQ(lang.GetText(33), "");
  EXPECT_EQ(lang.GetText(-1), "");

  // A file written without line breaks loses the first character of each
  // later text: the lookup expects the carriage return in front.
  dir.WriteLanguage("0409.ini", std::u16string(u"\uFEFF") + u"a,bb,cc," + std::u16string(30, u','));
  // Three short texts and thirty empty ones make the 33 commas a load needs. In text 0 the dropped
  // character is the byte-order mark, so "a" stays whole, while "bb" becomes "b".
  ASSERT_TRUE(lang.LoadLanguage(kEnglish));
  EXPECT_EQ(lang.GetText(0), "a");
  EXPECT_EQ(lang.GetText(1), "b");
}

// ------------------------------------------------------- the user's settings

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // Copied before the change below, because setenv and unsetenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    // Null removes the variable, which is a different case from setting it to an empty string.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts the old value back, or removes a variable that did not exist before. Running in the
  // destructor, it also happens when an ASSERT leaves the scope early.
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  // A copy would restore the old value a second time, at the end of another scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Not copied, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  // Empty when the variable was not set, which an empty string could not tell from a variable set
  // to nothing.
  std::optional<std::string> m_old;
};

TEST_F(LangConfigTest, DefaultFolderIsBesideTheProgramAndTheChoiceInTheUsersSettings) {
  TempFolder home;
  {
    // The temporary string behind c_str() lasts until the constructor returns, and setenv makes
    // its own copy, so nothing dangles.
    ScopedEnv xdg("XDG_CONFIG_HOME", home.File("cfg").c_str());
    CLangConfig lang;
    EXPECT_EQ(lang.GetFolder(), std::string(MV_TEST_BIN_DIR) + "/langconfig");
    EXPECT_EQ(lang.LanguageFilePath(2052), std::string(MV_TEST_BIN_DIR) + "/langconfig/0404.ini");
    EXPECT_EQ(lang.ShippedConfigPath(), std::string(MV_TEST_BIN_DIR) + "/langconfig/currentcfg.ini");
    EXPECT_EQ(lang.CurrentConfigPath(), home.File("cfg") + "/morvane/currentcfg.ini");
  }
  {
    // Without XDG_CONFIG_HOME the settings go to .config under HOME, which is pointed at the
    // test's folder to keep the real one out of it.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv homeVar("HOME", home.Path().c_str());
    EXPECT_EQ(CLangConfig().CurrentConfigPath(), home.Path() + "/.config/morvane/currentcfg.ini");
  }
  {
    // No settings folder can be named: the shipped file, as before settings existed.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv homeVar("HOME", nullptr);
    CLangConfig lang;
    EXPECT_EQ(lang.CurrentConfigPath(), lang.ShippedConfigPath());
  }
}

TEST_F(LangConfigTest, FirstStartCopiesTheShippedChoiceAndLaterStartsKeepTheUsersOwn) {
  Ship();
  dir.WriteBytes("currentcfg.ini", "0419");
  TempFolder home;
  // Neither "config" nor "morvane" exists yet; loading has to make both before it can copy the
  // shipped choice.
  const std::string settings = home.File("config/morvane/currentcfg.ini");

  CLangConfig first(dir.Path(), settings, kEnglish);
  ASSERT_TRUE(first.LoadCurrentConfig());
  EXPECT_EQ(first.GetLangID(), kRussian);
  EXPECT_EQ(home.ReadBytes("config/morvane/currentcfg.ini"), "0419");
  const auto perms = std::filesystem::status(home.File("config/morvane")).permissions();
  // The mask keeps the nine permission bits and drops special ones such as set-group-ID, which a
  // new folder may inherit. What remains must be 0700.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all)
      << "a settings folder the program makes is the user's alone";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.File("config/morvane")), {}), 1)
      << "no temporary file left beside the copy";

  // The language menu writes the user's copy; the shipped file stays as shipped.
  ASSERT_TRUE(first.StoreCurrentConfig(kChinese));
  EXPECT_EQ(dir.ReadBytes("currentcfg.ini"), "0419");
  EXPECT_EQ(home.ReadBytes("config/morvane/currentcfg.ini"), std::string("0404\0", 5));

  // A later start (even after an update shipped another default) keeps the choice.
  dir.WriteBytes("currentcfg.ini", "");
  CLangConfig next(dir.Path(), settings, kEnglish);
  ASSERT_TRUE(next.LoadCurrentConfig());
  EXPECT_EQ(next.GetLangID(), kChinese);

  // The user's copy alone is enough; the copy is not made from nothing.
  std::filesystem::remove(dir.File("currentcfg.ini"));
  CLangConfig noShipped(dir.Path(), settings, kEnglish);
  EXPECT_TRUE(noShipped.LoadCurrentConfig());
  // Now both files are gone. Start-up must fail and must not leave an empty settings file behind.
  std::filesystem::remove(settings);
  CLangConfig neither(dir.Path(), settings, kEnglish);
  EXPECT_FALSE(neither.LoadCurrentConfig());
  EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(LangConfigTest, ReadOnlyInstallFolderStillStartsAndSwitches) {
  Ship();
  TempFolder home;
  const std::string settings = home.File("morvane/currentcfg.ini");
  namespace fs = std::filesystem;
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* name : {"0404.ini", "0409.ini", "0419.ini", "currentcfg.ini"}) fs::permissions(dir.File(name), readOnly);
  // The folder keeps its execute bits (0555): without them the files in it could not be opened,
  // while without write permission none can be created or removed.
  fs::permissions(dir.Path(), readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);

  // The shipped choice is empty, so Russian, the system's language, is loaded first and the switch
  // to index 0, Chinese, is a real change.
  CLangConfig lang(dir.Path(), settings, kRussian);
  // The results are collected and checked only after the permissions are back: an ASSERT returning
  // early would leave a folder that cannot be emptied.
  const bool loaded = lang.LoadCurrentConfig();
  const bool listed = lang.EnumLanguages();
  int id = 0;
  const bool switched = lang.SwitchLanguage(0, id);
  const bool stored = lang.StoreCurrentConfig(id);
  fs::permissions(dir.Path(), fs::perms::owner_all);  // so the folder can be cleaned up

  EXPECT_TRUE(loaded);
  EXPECT_EQ(lang.GetText(0), "zh 0");
  EXPECT_TRUE(listed);
  EXPECT_TRUE(switched);
  EXPECT_TRUE(stored);
  EXPECT_EQ(home.ReadBytes("morvane/currentcfg.ini"), std::string("0404\0", 5));
  EXPECT_EQ(dir.ReadBytes("currentcfg.ini"), "") << "the install folder is never written";
}

// A read-only home, or a settings folder that cannot be made, does not stop
// the player: it starts with the choice it can read (the user's copy when
// there is one, else the shipped one) and knows the next choice cannot be kept.
TEST_F(LangConfigTest, UnwritableSettingsStartWithTheChoiceThatCanBeRead) {
  namespace fs = std::filesystem;
  Ship();
  dir.WriteBytes("currentcfg.ini", "0419");
  TempFolder home;
  // A plain file in the path makes creating the folders below it fail for every user, root
  // included, which permission bits would not do.
  home.WriteBytes("file", "a file where the settings folder would go");
  const std::string cannotBeMade = home.File("file/morvane/currentcfg.ini");
  {
    CLangConfig lang(dir.Path(), cannotBeMade, kEnglish);
    ASSERT_TRUE(lang.LoadCurrentConfig());
    EXPECT_EQ(lang.GetLangID(), kRussian) << "the shipped choice";
    EXPECT_EQ(lang.GetText(0), "ru 0");
    EXPECT_FALSE(lang.CanKeepChoice());
    // The language was loaded all the same; only keeping a new choice fails.
    EXPECT_FALSE(lang.StoreCurrentConfig(kChinese));
  }
  {
    dir.WriteBytes("currentcfg.ini", "");
    CLangConfig lang(dir.Path(), cannotBeMade, kChinese);
    ASSERT_TRUE(lang.LoadCurrentConfig());
    EXPECT_EQ(lang.GetLangID(), kChinese) << "nothing chosen: the system's language";
    EXPECT_FALSE(lang.CanKeepChoice());
  }
  {
    // Without the shipped file there is no fallback left, although the language files are still
    // there.
    fs::remove(dir.File("currentcfg.ini"));
    CLangConfig lang(dir.Path(), cannotBeMade, kEnglish);
    EXPECT_FALSE(lang.LoadCurrentConfig()) << "no choice anywhere: as before, no start";
  }
  {
    const std::string writable = home.File("config/currentcfg.ini");
    // The block before removed the shipped file, and the first start in a new settings folder
    // needs it as the source of the copy.
    dir.WriteBytes("currentcfg.ini", "");
    CLangConfig lang(dir.Path(), writable, kEnglish);
    ASSERT_TRUE(lang.LoadCurrentConfig());
    EXPECT_TRUE(lang.CanKeepChoice());
  }
  if (::geteuid() != 0) {  // root may write anything
    // The user's copy from an earlier start, on a home that became read-only.
    const std::string settings = home.File("config/currentcfg.ini");
    // The "config" folder was made by the load in the block before; WriteBytes does not create
    // folders.
    home.WriteBytes("config/currentcfg.ini", "0404");
    // The file can be read but not written. The shipped file is empty and the system language
    // English, so Chinese below must come from this copy.
    fs::permissions(settings, fs::perms::owner_read);
    CLangConfig lang(dir.Path(), settings, kEnglish);
    ASSERT_TRUE(lang.LoadCurrentConfig());
    EXPECT_EQ(lang.GetLangID(), kChinese) << "the user's own choice, read";
    EXPECT_FALSE(lang.CanKeepChoice());
  }
}

}  // namespace
