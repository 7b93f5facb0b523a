/*
 * Tests File against real files in the test's temporary folder: positions and short reads, the
 * locks taken with kShareDeny, and what Open refuses. Most tests first create their file in an
 * inner block, so that the writing File is gone before the path is opened again. The lock error
 * cases swap the lock call for one that fails with a chosen errno, since such file systems are not
 * at hand.
 */
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>

#include "platform/File.h"
#include "tests/platform/FifoGuard.h"

using platform::File;

namespace {
// The process id keeps test programs running at the same time from using each other's files.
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
  // Reading 3 bytes from position 4 ended at 7, so one further is 8. Of the ten bytes only two
  // remain, which is why the next read asks for 16 and gets 2.
  EXPECT_EQ(f.Seek(1, File::From::Current), 8);
  EXPECT_EQ(f.Read(buf, 16), 2u) << "short read at the end of the file";
  // From position 10 this would land at -10.
  EXPECT_EQ(f.Seek(-20, File::From::Current), -1) << "seeking before the start fails";
  EXPECT_EQ(f.GetPosition(), 10) << "a failed seek leaves the position";
  EXPECT_EQ(f.Seek(-3, File::From::End), 7);
  ::unlink(path.c_str());
}

// Readers share a recording; a writer and a reader exclude each other.
TEST(File, ShareDenyLetsReadersShareButNotAWriter) {
  const auto path = TempPath("lock.bin");
  {
    File w;
    ASSERT_TRUE(w.Open(path, File::kWrite | File::kCreate));
  }
  File reader;
  ASSERT_TRUE(reader.Open(path, File::kRead | File::kShareDeny));
  File second;
  EXPECT_TRUE(second.Open(path, File::kRead | File::kShareDeny)) << "two readers";
  File writer;
  EXPECT_FALSE(writer.Open(path, File::kWrite | File::kShareDeny)) << "a writer while readers hold it";
  // Both readers must let go before the writer can have the file: one shared lock left would still
  // refuse it.
  reader.Close();
  second.Close();
  ASSERT_TRUE(writer.Open(path, File::kWrite | File::kShareDeny));
  File late;
  EXPECT_FALSE(late.Open(path, File::kRead | File::kShareDeny)) << "a reader while a writer holds it";
  EXPECT_TRUE(late.Open(path, File::kRead)) << "a plain opener is not refused";
  writer.Close();
  File third;
  EXPECT_TRUE(third.Open(path, File::kRead | File::kShareDeny)) << "closing drops the lock";
  ::unlink(path.c_str());
}

// What the lock request answered, as file systems answer it: only a lock held
// elsewhere refuses the open; a file system that cannot lock (NFS without
// its lock daemon) opens without one.
namespace {
// A plain function pointer carries no state, so these globals pass the errno in and the requested
// operation out.
int g_lockErrno = 0;
int g_lockOperation = 0;
int FailingLock(int, int operation) {
  g_lockOperation = operation;
  errno = g_lockErrno;
  return -1;
}
}  // namespace

TEST(File, OnlyALockHeldElsewhereRefusesTheOpen) {
  const auto path = TempPath("nfs.bin");
  {
    File w;
    ASSERT_TRUE(w.Open(path, File::kWrite | File::kCreate));
  }
  struct Case {
    int err;
    bool opens;
  };
  const Case cases[] = {{EWOULDBLOCK, false}, {ENOLCK, true}, {EBADF, true}, {EINVAL, true}, {EOPNOTSUPP, true}};
  // The replacement is static and would outlast this test, so it is taken out after the loop. The
  // loop uses EXPECT rather than ASSERT, as a failed ASSERT would return before that happens.
  File::SetLockFunctionForTesting(&FailingLock);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    g_lockErrno = c.err;
    File f;
    EXPECT_EQ(f.Open(path, File::kRead | File::kShareDeny), c.opens);
    // LOCK_NB is part of the same value, so the mask keeps only the bits that tell shared from
    // exclusive.
    EXPECT_EQ(g_lockOperation & (LOCK_SH | LOCK_EX), LOCK_SH) << "a reader asks for a shared lock";
    EXPECT_TRUE(g_lockOperation & LOCK_NB) << "never waits for the holder";
    EXPECT_EQ(f.IsOpen(), c.opens);
    // When opening succeeds, f is still open here; the writer gets in as well because no real lock
    // was taken.
    File w;
    EXPECT_EQ(w.Open(path, File::kWrite | File::kShareDeny), c.opens);
    EXPECT_EQ(g_lockOperation & (LOCK_SH | LOCK_EX), LOCK_EX) << "a writer asks for an exclusive lock";
  }
  File::SetLockFunctionForTesting(nullptr);
  ::unlink(path.c_str());
}

TEST(File, OpenFailures) {
  File f;
  EXPECT_FALSE(f.Open("", File::kRead));
  EXPECT_FALSE(f.Open(TempPath("does-not-exist"), File::kRead));
  EXPECT_FALSE(f.Open(::testing::TempDir(), File::kRead)) << "a folder is not a file";
  EXPECT_FALSE(f.IsOpen());
  // On a File that never opened, Read gives 0 bytes, while Seek and GetLength give -1.
  char c;
  EXPECT_EQ(f.Read(&c, 1), 0u);
  EXPECT_EQ(f.Seek(0, File::From::Begin), -1);
  EXPECT_EQ(f.GetLength(), -1);
}

// Only a plain file opens, and what is not one is refused at once: opening a
// FIFO named like a recording waited for a writer, and a device never ends.
TEST(File, WhatIsNotAPlainFileIsRefusedAtOnce) {
  const std::string fifo = TempPath("pipe.avi");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), ::testing::TempDir()}) {
    SCOPED_TRACE(path);
    for (unsigned flags : {unsigned(File::kRead), unsigned(File::kRead | File::kShareDeny)}) {
      bool waited = false;
      File f;
      // The open runs on another thread and uses f, path and flags by reference. That works
      // because the helper returns only once the call has finished. A wait of five seconds or more
      // sets waited, so a blocked open is reported apart from a wrong result.
      EXPECT_FALSE(testsupport::RunLettingGoOfFifo(path, [&] { return f.Open(path, flags); }, &waited));
      EXPECT_FALSE(waited) << "the open waited for a writer";
      EXPECT_FALSE(f.IsOpen());
    }
  }
  ::unlink(fifo.c_str());
}
