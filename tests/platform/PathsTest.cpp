#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// An install prefix laid out on the fly: prefix/bin for the programs and
// prefix/share/morvane for what ships with them.
class PrefixTree : public ::testing::Test {
 protected:
  PrefixTree() : root(fs::path(::testing::TempDir()) / ("prefix_" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(Bin());
  }
  ~PrefixTree() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string Bin() const { return (root / "bin").string(); }
  std::string Share() const { return (root / "share" / "morvane").string(); }
  void MakeDirs(const std::string& base, const std::vector<std::string>& subs) {
    for (const auto& s : subs) fs::create_directories(fs::path(base) / s);
  }
  fs::path root;
};

TEST_F(PrefixTree, ShippedFilesAreFoundBesideTheProgramFirstThenUnderItsPrefix) {
  EXPECT_EQ(platform::FindDataDir(Bin()), Bin()) << "nothing anywhere: the program's own folder";

  // Installed: each of the shipped folders alone is enough to recognise share/morvane.
  for (const char* sub : {"langconfig", "pictures", "images"}) {
    fs::remove_all(root / "share");
    MakeDirs(Share(), {sub});
    EXPECT_EQ(platform::FindDataDir(Bin()), Share()) << sub;
  }

  // A plain file by a shipped folder's name is not the folder.
  fs::remove_all(root / "share");
  fs::create_directories(Share());
  { std::ofstream(fs::path(Share()) / "langconfig") << "x"; }
  EXPECT_EQ(platform::FindDataDir(Bin()), Bin());

  // A build tree (folders beside the program) wins over an installed copy.
  MakeDirs(Share(), {"pictures"});
  MakeDirs(Bin(), {"langconfig"});
  EXPECT_EQ(platform::FindDataDir(Bin()), Bin());
}

TEST_F(PrefixTree, LookupDoesNotDependOnTheCurrentFolder) {
  MakeDirs(Share(), {"langconfig", "pictures", "images"});
  const fs::path before = fs::current_path();
  // A current folder that itself looks like a data folder must not be taken.
  fs::create_directories(root / "elsewhere" / "langconfig");
  fs::current_path(root / "elsewhere");
  const std::string found = platform::FindDataDir(Bin());
  fs::current_path(before);
  EXPECT_EQ(found, Share());
}

TEST(Paths, UserSettingsFolderFollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/cfg", "/home/ann", "/cfg/morvane"},
      {nullptr, "/home/ann", "/home/ann/.config/morvane"},
      {"", "/home/ann", "/home/ann/.config/morvane"},         // set but empty: unset
      {"rel/cfg", "/home/ann", "/home/ann/.config/morvane"},  // relative: ignored
      {nullptr, "/home/ann/", "/home/ann/.config/morvane"},
      {nullptr, "/", "/.config/morvane"},
      {nullptr, nullptr, ""},
      {nullptr, "relative-home", ""},
      {"/cfg", nullptr, "/cfg/morvane"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::UserConfigDirFrom(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
