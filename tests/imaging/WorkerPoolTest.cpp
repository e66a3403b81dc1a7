/*
 * Checks that WorkerPool::Run carries out each task once, returns after the last one, and works
 * with no helper threads. Tests that could hang run their pool work through FinishesWithin. Its
 * thread is detached and may outlive a failed test, so those tests share the pool and the results
 * through shared_ptr copies instead of references to locals.
 */
#include "imaging/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using imaging::WorkerPool;

// Runs `fn` on a thread of its own and waits a bounded time for it, so a
// pool that hangs fails the test instead of stopping the program.
template <typename Fn>
bool FinishesWithin(std::chrono::seconds limit, Fn fn) {
  auto done = std::make_shared<std::promise<void>>();
  // A future taken from a promise does not block in its destructor, as one from std::async would,
  // so the time limit holds.
  auto future = done->get_future();
  std::thread([done, fn]() mutable {
    fn();
    done->set_value();
  }).detach();
  return future.wait_for(limit) == std::future_status::ready;
}

TEST(WorkerPool, EveryTaskRunsOnceAlsoWithSeveralCallers) {
  auto pool = std::make_shared<WorkerPool>(4);
  constexpr int kCallers = 6;
  constexpr size_t kTasks = 257;
  auto counts = std::make_shared<std::vector<std::vector<std::atomic<int>>>>();
  // Atomics cannot be copied, so each row is built in place at its full size.
  for (int c = 0; c < kCallers; ++c) counts->emplace_back(kTasks);
  ASSERT_TRUE(FinishesWithin(std::chrono::seconds(60), [pool, counts] {
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
      callers.emplace_back([&, c] {
        // Twenty rounds must leave each counter at exactly 20: a lost task shows as 19, a repeated
        // one as 21.
        for (int round = 0; round < 20; ++round)
          pool->Run(kTasks, [&](size_t i) { (*counts)[c][i].fetch_add(1); });
      });
    for (auto& t : callers) t.join();
  })) << "the pool did not finish its jobs";
  for (int c = 0; c < kCallers; ++c)
    for (size_t i = 0; i < kTasks; ++i) ASSERT_EQ((*counts)[c][i].load(), 20) << c << " " << i;
}

TEST(WorkerPool, ReturnsOnlyWhenItsTasksAreDone) {
  auto pool = std::make_shared<WorkerPool>(3);
  auto finished = std::make_shared<std::atomic<int>>(0);
  auto seen = std::make_shared<int>(-1);
  ASSERT_TRUE(FinishesWithin(std::chrono::seconds(60), [pool, finished, seen] {
    pool->Run(8, [&](size_t) {
      // The delay keeps tasks unfinished long enough for an early return from Run to show as a
      // count below 8.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      finished->fetch_add(1);
    });
    *seen = finished->load();
  })) << "the pool did not finish its job";
  EXPECT_EQ(*seen, 8);
}

TEST(WorkerPool, WithoutHelpersTheCallerDoesTheWork) {
  WorkerPool pool(0);
  std::thread::id caller = std::this_thread::get_id();
  int runs = 0;
  pool.Run(5, [&](size_t) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    // A plain int is enough because the tasks run on the calling thread.
    ++runs;
  });
  EXPECT_EQ(runs, 5);
  pool.Run(0, [&](size_t) { ++runs; });
  EXPECT_EQ(runs, 5);
}

}  // namespace
