/*
 * Checks starting, joining, restarting and destroying a Thread.
 */
#include <gtest/gtest.h>

#include "platform/Event.h"
#include "platform/Thread.h"

TEST(Thread, JoinTimesOutWhileBodyRunsThenSucceeds) {
  platform::Event go(platform::Event::Mode::Manual);
  platform::Thread t;
  ASSERT_TRUE(t.Start([&] {
    // Holds the body until go is set, so the short Join has to time out.
    go.Wait();
    return 7u;
  }));
  EXPECT_FALSE(t.Start([] { return 0u; })) << "a running thread cannot be started twice";
  EXPECT_FALSE(t.Join(20));
  EXPECT_FALSE(t.HasEnded());
  go.Set();
  EXPECT_TRUE(t.Join(platform::kInfinite));
  // Still 7, not 0: the refused second Start did not replace the first body.
  EXPECT_EQ(t.ExitCode(), 7u);
  EXPECT_TRUE(t.Join(0)) << "joining a joined thread is harmless";
}

TEST(Thread, DestructorWaitsForTheBody) {
  bool finished = false;
  {
    // The inner block destroys t before finished is read. The flag is a plain bool, so only the
    // destructor's wait orders the write before the read.
    platform::Thread t;
    t.Start([&] {
      platform::SleepMs(20);
      finished = true;
      return 0u;
    });
  }
  EXPECT_TRUE(finished);
}

TEST(Thread, CanBeStartedAgainAfterJoin) {
  platform::Thread t;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t.Start([&] { ++runs; return 0u; }));
    ASSERT_TRUE(t.Join());
  }
  EXPECT_EQ(runs, 3);
}
