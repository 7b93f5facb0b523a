/*
 * Checks how POSIX locale names become Windows language identifiers, first from names passed in
 * directly, then from the process environment. The second test sets LC_ALL, LC_MESSAGES and LANG
 * through a scope guard, so each case starts from the environment the run began with.
 */
#include "player/lang/SystemLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Case and codeset do not matter, and an unlisted territory falls back to its language: en_XX
// gives 0x0409. A modifier can count: sr_RS is 0x0C1A, sr_RS@latin 0x081A.
TEST(SystemLanguage, LocaleNamesMapToWindowsIdentifiers) {
  struct Case {
    const char* locale;
    int id;
  } cases[] = {
      {"zh_CN.UTF-8", 0x0804}, {"zh_TW.UTF-8", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG.GB2312", 0x1004},
      {"zh", 0x0804},          {"en_US.UTF-8", 0x0409}, {"en_GB.utf8", 0x0809}, {"en_AU", 0x0C09},
      {"en_XX", 0x0409},       {"ru_RU.UTF-8", 0x0419}, {"ru_UA.UTF-8", 0x0419}, {"ru", 0x0419},
      {"de_AT.UTF-8@euro", 0x0C07}, {"pt_BR.UTF-8", 0x0416}, {"pt_PT", 0x0816}, {"es_ES.UTF-8", 0x0C0A},
      {"sr_RS@latin", 0x081A}, {"sr_RS", 0x0C1A},        {"nn_NO.UTF-8", 0x0814}, {"ja_JP.eucJP", 0x0411},
      {"hi_IN", 0x0439},       {"fil_PH", 0x0464},       {"ZH-cn", 0x0804},
      // No number of its own, or no language at all: English.
      {"C", 0x0409}, {"C.UTF-8", 0x0409}, {"POSIX", 0x0409}, {"", 0x0409}, {"eo", 0x0409}, {"_", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(lang::LangIdFromLocale(c.locale), c.id) << c.locale;
}

// Sets the locale variables for one case and restores them afterwards.
class LocaleEnv {
 public:
  LocaleEnv(const char* all, const char* messages, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }
  ~LocaleEnv() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  // A copy would restore the variables a second time, possibly over a later case.
  LocaleEnv(const LocaleEnv&) = delete;
  LocaleEnv& operator=(const LocaleEnv&) = delete;

 private:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copied before the change below, which may invalidate getenv's pointer; nullopt keeps unset
    // apart from empty.
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// An empty variable counts as unset: with "" in the first two, LANG's en_GB decides, 0x0809.
TEST(SystemLanguage, MessagesLocaleFollowsThePosixOrder) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    int id;
  } cases[] = {
      {"ru_RU.UTF-8", "zh_CN.UTF-8", "en_GB.UTF-8", 0x0419},
      {nullptr, "zh_CN.UTF-8", "en_GB.UTF-8", 0x0804},
      {"", "", "en_GB.UTF-8", 0x0809},
      {"", nullptr, "zh_TW.UTF-8", 0x0404},
      {nullptr, nullptr, nullptr, 0x0409},
  };
  for (const auto& c : cases) {
    LocaleEnv env(c.all, c.messages, c.lang);
    EXPECT_EQ(lang::SystemDefaultLangID(), c.id)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
