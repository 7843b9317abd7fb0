#include "murv-base/src/runtime/join_set.hpp"

#include <atomic>
#include <latch>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

// Counts down when destroyed, so a test sees a task's frame go away.
struct OnUnwind {
  std::latch* latch;
  ~OnUnwind() { latch->count_down(); }
};

TEST(JoinSet, DestroyingTheSetCancelsItsTasks) {
  Runtime runtime(testing::test_runtime_options());
  Semaphore never(0);
  constexpr int kTasks = 8;
  std::latch started(kTasks);
  std::latch unwound(kTasks);
  std::atomic<int> got_permit{0};
  // A coroutine lambda keeps its captures in the closure, so the closure must outlive the tasks.
  auto waiter = [&]() -> Task<void> {
    OnUnwind guard{&unwound};
    started.count_down();
    auto permit = co_await never.acquire();
    ++got_permit;
  };
  {
    JoinSet<void> set;
    for (int i = 0; i < kTasks; ++i) set.spawn_on(runtime.handle(), waiter());
    started.wait();
  }
  unwound.wait();
  EXPECT_EQ(got_permit.load(), 0);
  // The cancelled waiters left the semaphore's queue: a permit now goes straight through.
  never.add_permits(1);
  EXPECT_TRUE(never.try_acquire().has_value());
}

TEST(JoinSet, HandsOutOutcomesAsTasksFinishAndTakesFinishedOnesWithoutWaiting) {
  Runtime runtime(testing::test_runtime_options());
  Semaphore second_may_finish(0);
  JoinSet<int> set;
  EXPECT_FALSE(set.try_join_next().has_value());
  set.spawn_on(runtime.handle(), []() -> Task<int> { co_return 1; }());
  auto second = [](Semaphore& gate) -> Task<int> {
    co_await gate.acquire();
    co_return 2;
  };
  set.spawn_on(runtime.handle(), second(second_may_finish));
  set.spawn_on(runtime.handle(), []() -> Task<int> {
    throw std::runtime_error("task failed");
    co_return 3;
  }());

  auto collected = block_on(runtime.handle(), [&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int i = 0; i < 2; ++i) {
      auto done = co_await set.join_next();
      out.push_back(*done ? std::to_string(**done) : std::string("error"));
    }
    second_may_finish.add_permits(1);
    auto last = co_await set.join_next();
    out.push_back(std::to_string(**last));
    auto none = co_await set.join_next();
    out.push_back(none ? "more" : "empty");
    co_return out;
  }());
  std::sort(collected.begin(), collected.begin() + 2);
  EXPECT_EQ(collected, (std::vector<std::string>{"1", "error", "2", "empty"}));
}

TEST(JoinSet, AbortedTaskReportsCancellation) {
  Runtime runtime(testing::test_runtime_options());
  Semaphore never(0);
  JoinSet<void> set;
  std::latch started(1);
  auto waiter = [](std::latch& started, Semaphore& never) -> Task<void> {
    started.count_down();
    co_await never.acquire();
  };
  set.spawn_on(runtime.handle(), waiter(started, never));
  started.wait();
  set.abort_all();
  auto outcome = block_on(runtime.handle(), set.join_next());
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_TRUE(outcome->error().cancelled());
}

}  // namespace
}  // namespace murv::base
