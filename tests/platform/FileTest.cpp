#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/File.h"

using platform::File;

namespace {
std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/platform_" + std::to_string(::getpid()) + "_" + name;
}
}  // namespace

TEST(File, WriteReadSeekLength) {
  const auto path = TempPath("rw.bin");
  {
    File f;
    ASSERT_TRUE(f.Open(path, File::kWrite | File::kCreate));
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
  }
  File f;
  ASSERT_TRUE(f.Open(path, File::kRead));
  EXPECT_EQ(f.GetLength(), 10);
  char buf[16] = {};
  EXPECT_EQ(f.Seek(4, File::From::Begin), 4);
  EXPECT_EQ(f.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(f.Seek(1, File::From::Current), 8);
  EXPECT_EQ(f.Read(buf, 16), 2u) << "short read at the end of the file";
  EXPECT_EQ(f.Seek(-20, File::From::Current), -1) << "seeking before the start fails";
  EXPECT_EQ(f.GetPosition(), 10) << "a failed seek leaves the position";
  EXPECT_EQ(f.Seek(-3, File::From::End), 7);
  ::unlink(path.c_str());
}

TEST(File, ShareDenyRefusesASecondExclusiveOpener) {
  const auto path = TempPath("lock.bin");
  {
    File w;
    ASSERT_TRUE(w.Open(path, File::kWrite | File::kCreate));
  }
  File first;
  ASSERT_TRUE(first.Open(path, File::kRead | File::kShareDeny));
  File second;
  EXPECT_FALSE(second.Open(path, File::kRead | File::kShareDeny));
  EXPECT_TRUE(second.Open(path, File::kRead)) << "a plain opener is not refused";
  first.Close();
  File third;
  EXPECT_TRUE(third.Open(path, File::kRead | File::kShareDeny)) << "closing drops the lock";
  ::unlink(path.c_str());
}

TEST(File, OpenFailures) {
  File f;
  EXPECT_FALSE(f.Open("", File::kRead));
  EXPECT_FALSE(f.Open(TempPath("does-not-exist"), File::kRead));
  EXPECT_FALSE(f.Open(::testing::TempDir(), File::kRead)) << "a folder is not a file";
  EXPECT_FALSE(f.IsOpen());
  char c;
  EXPECT_EQ(f.Read(&c, 1), 0u);
  EXPECT_EQ(f.Seek(0, File::From::Begin), -1);
  EXPECT_EQ(f.GetLength(), -1);
}
