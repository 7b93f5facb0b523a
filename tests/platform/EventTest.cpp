/*
 * Exercises Event, WaitAny and CriticalSection through their return values. Most waits pass a
 * timeout of 0 and so only poll, which keeps those checks independent of scheduling. The others
 * use a helper thread and a short sleep to put a waiter in place before the event is set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Lock.h"

using platform::Event;

TEST(Event, AutoResetIsConsumedByOneWaitManualStaysSet) {
  Event autoEv(Event::Mode::Auto, true);
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0));

  Event manual(Event::Mode::Manual, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

TEST(Event, WaitAnyReportsFirstSignalledAndConsumesOnlyIt) {
  Event a(Event::Mode::Auto), b(Event::Mode::Auto), c(Event::Mode::Auto);
  b.Set();
  c.Set();
  // Both b (position 1) and c (position 2) are set, and the lower position wins. That call resets
  // b alone, so the next one answers 2 and the third finds nothing left.
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), 1);
  EXPECT_FALSE(b.IsSet());
  EXPECT_TRUE(c.IsSet());
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), 2);
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), platform::kWaitTimeout);
}

TEST(Event, WaitAnyTimesOutAfterRoughlyTheTimeout) {
  Event a, b;
  const auto t0 = platform::NowMs();
  EXPECT_EQ(platform::WaitAny({&a, &b}, 30), platform::kWaitTimeout);
  // Allows one millisecond less than the 30 asked for, and sets no upper bound, so a busy machine
  // cannot fail the test.
  EXPECT_GE(platform::NowMs() - t0, 29);
}

TEST(Event, SetFromAnotherThreadWakesWaiter) {
  Event a, b;
  std::thread setter([&] {
    platform::SleepMs(10);
    b.Set();
  });
  EXPECT_EQ(platform::WaitAny({&a, &b}), 1);
  setter.join();
}

TEST(Event, AutoResetReleasesExactlyOneOfManyWaiters) {
  Event ev(Event::Mode::Auto);
  std::atomic<int> woken{0};
  // The 200 ms limit lets the waiter that is not released give up, so both joins return.
  std::thread t1([&] { if (ev.Wait(200)) ++woken; });
  std::thread t2([&] { if (ev.Wait(200)) ++woken; });
  platform::SleepMs(20);
  ev.Set();
  t1.join();
  t2.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST(CriticalSection, IsReentrant) {
  platform::CriticalSection cs;
  cs.Enter();
  cs.Enter();
  {
    platform::Guard g(cs);
  }
  cs.Leave();
  cs.Leave();
  // The owning thread could enter again even if a Leave had been lost, so only a different thread
  // can show that the lock was fully released.
  std::thread other([&] {
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
  });
  other.join();
}
