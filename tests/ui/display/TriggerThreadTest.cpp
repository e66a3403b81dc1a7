// The coalescing worker thread behind the displays' workers and the polls.
#include "ui/display/TriggerThread.h"

#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A gate the job waits at, opened by the test; every wait is bounded.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  bool WaitEntered(int n) {
    std::unique_lock l(lock);
    return cv.wait_for(l, 10s, [&] { return entered >= n; });
  }
  void Pass() {
    std::unique_lock l(lock);
    ++entered;
    cv.notify_all();
    cv.wait_for(l, 10s, [&] { return open; });
  }
  void Open() {
    std::lock_guard l(lock);
    open = true;
    cv.notify_all();
  }
};

TEST(TriggerThread, TriggersDuringARunCollapseIntoOneMore) {
  Gate gate;
  std::atomic<int> runs{0};
  display::TriggerThread worker([&] {
    gate.Pass();
    ++runs;
  });
  worker.Trigger();
  ASSERT_TRUE(gate.WaitEntered(1)) << "the first run did not start";
  for (int i = 0; i < 10; ++i) worker.Trigger();
  EXPECT_TRUE(worker.IsBusy());
  gate.Open();
  ASSERT_TRUE(gate.WaitEntered(2)) << "the collapsed run did not come";
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (worker.IsBusy() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(worker.IsBusy()) << "the worker did not go idle";
  EXPECT_EQ(runs.load(), 2);
}

TEST(TriggerThread, StopFinishesTheRunningJobAndRunsNoMore) {
  Gate gate;
  std::atomic<int> runs{0};
  auto worker = std::make_unique<display::TriggerThread>([&] {
    gate.Pass();
    ++runs;
  });
  worker->Trigger();
  ASSERT_TRUE(gate.WaitEntered(1));
  worker->Trigger();
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.Open();
  });
  worker.reset();  // joins
  opener.join();
  EXPECT_GE(runs.load(), 1);
  EXPECT_LE(runs.load(), 2);
}

// A lowest-priority worker lowers its own thread only: its nice value is
// the highest, the caller's and a normal worker's stay as they were.
TEST(TriggerThread, LowestPriorityLowersOnlyTheWorkersOwnThread) {
  const int mine = platform::CurrentThreadNiceValue();
  struct Row {
    display::TriggerThread::Priority priority;
    int nice;
  };
  for (const Row& r : {Row{display::TriggerThread::Priority::Normal, mine},
                       Row{display::TriggerThread::Priority::Lowest, 19}}) {
    std::atomic<int> seen{-100};
    display::TriggerThread worker([&] { seen = platform::CurrentThreadNiceValue(); }, r.priority);
    worker.Trigger();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (seen.load() == -100 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(seen.load(), r.nice);
  }
  EXPECT_EQ(platform::CurrentThreadNiceValue(), mine) << "the caller's thread was lowered";
}

}  // namespace
