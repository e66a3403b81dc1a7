#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(Event::Reset::Manual);
  EXPECT_FALSE(e.Wait(0ms));
  e.Set();
  e.Set();
  EXPECT_TRUE(e.Wait(0ms));
  EXPECT_TRUE(e.Wait(0ms));
  e.ResetEvent();
  EXPECT_FALSE(e.Wait(0ms));
}

TEST(Event, AutoResetIsConsumedByOneWait) {
  Event e(Event::Reset::Auto, true);
  EXPECT_TRUE(e.Wait(0ms));
  EXPECT_FALSE(e.Wait(0ms));
  e.Set();
  e.Set();  // two sets before a wait are one signal
  EXPECT_TRUE(e.Wait(0ms));
  EXPECT_FALSE(e.Wait(0ms));
}

TEST(Event, WaitAnyReturnsFirstSignalledInArgumentOrder) {
  Event abort, done(Event::Reset::Auto), error;
  done.Set();
  error.Set();
  EXPECT_EQ(WaitAny({&abort, &done, &error}, 0ms), 1);
  // The auto-reset event was consumed, the manual one was not.
  EXPECT_EQ(WaitAny({&abort, &done, &error}, 0ms), 2);
  abort.Set();
  EXPECT_EQ(WaitAny({&abort, &done, &error}, 0ms), 0);
}

TEST(Event, WaitAnyTimesOutOnTheProgramClock) {
  testing_support::FastClockScope fast(10000.0);
  Event e;
  auto start = std::chrono::steady_clock::now();
  auto clockStart = GetClock().SteadyNow();
  // Thirty minutes of clock time pass in well under a second of real time.
  EXPECT_EQ(WaitAny({&e}, std::chrono::minutes(30)), WAIT_TIMEOUT);
  EXPECT_GE(GetClock().SteadyNow() - clockStart, std::chrono::minutes(30));
  // Far less than the half hour a wait on the real clock would take, with
  // room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST(Event, WaitWakesWhenAnotherThreadSets) {
  Event e(Event::Reset::Auto);
  std::jthread setter([&] {
    std::this_thread::sleep_for(20ms);
    e.Set();
  });
  EXPECT_TRUE(e.Wait(Event::kInfinite));
}

TEST(Event, OneAutoResetSignalWakesOnlyOneWaiter) {
  Event e(Event::Reset::Auto);
  Event stop(Event::Reset::Manual);
  std::atomic<int> started{0}, woke{0};
  {
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i)
      waiters.emplace_back([&] {
        ++started;
        // The signal is listed first: were it still there after the stop,
        // this waiter would report it.
        if (WaitAny({&e, &stop}, Event::kInfinite) == 0) ++woke;
      });
    while (started < 4) std::this_thread::yield();
    std::this_thread::sleep_for(30ms);  // most likely all in the wait by now
    e.Set();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (woke == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    stop.Set();
  }
  EXPECT_EQ(woke.load(), 1);
}

TEST(Clock, FastClockRunsFasterAndAdvances) {
  auto utc = std::chrono::sys_days{std::chrono::year{2026} / 6 / 21} + 22h;
  FastClock clock(100.0, utc);
  EXPECT_LT(clock.UtcNow() - utc, 1min);
  clock.Advance(2h);
  EXPECT_GE(clock.UtcNow() - utc, 2h);
  auto before = clock.SteadyNow();
  clock.Sleep(1s);  // 10 ms of real time
  EXPECT_GE(clock.SteadyNow() - before, 1s);
  clock.SetUtc(utc);
  EXPECT_LT(clock.UtcNow() - utc, 1min);
}
