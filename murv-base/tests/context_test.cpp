#include "murv-base/src/runtime/context.hpp"

#include <atomic>
#include <latch>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

using testing::context_name;
using testing::make_context;

// Wraps a task so it runs with `context`, whatever context the spawner has.
Task<void> run_in_context_later(ContextHandle context, Task<void> task) {
  Task<void> wrapped = run_in_context(std::move(context), std::move(task));
  co_await std::move(wrapped);
}

// Occupies worker `busy` of the runtime until `release` counts down: handlers are posted until
// one lands on that thread; the others return at once.
void occupy_thread(RuntimeCore& core, std::thread::id busy, std::latch& release,
                   std::atomic<bool>& occupied) {
  while (!occupied.load()) {
    std::latch landed(1);
    boost::asio::post(core.io(), [&, busy] {
      if (std::this_thread::get_id() == busy && !occupied.exchange(true)) {
        landed.count_down();
        release.wait();
        return;
      }
      landed.count_down();
    });
    landed.wait();
  }
}

TEST(TaskContext, FollowsTheTaskToAnotherWorkerAndIntoItsBlockingJobs) {
  Runtime runtime(testing::test_runtime_options(2, 2));
  RuntimeCore& core = runtime.handle().core();
  Semaphore resume(0);
  std::atomic<std::thread::id> first_thread{};
  std::latch suspended(1);

  auto task = [&]() -> Task<std::string> {
    first_thread = std::this_thread::get_id();
    EXPECT_EQ(context_name(), "call-1");
    suspended.count_down();
    auto permit = co_await resume.acquire();
    EXPECT_TRUE(permit.has_value());
    EXPECT_NE(std::this_thread::get_id(), first_thread.load()) << "must have moved thread";
    std::string seen_after_resume = context_name();
    std::string seen_in_job = co_await run_blocking([] { return context_name(); });
    // Handles share one value: a blocking job sees the very same object.
    auto same_object = co_await run_blocking([] { return try_current_context_handle(); });
    EXPECT_EQ(same_object, try_current_context_handle());
    co_return seen_after_resume + "|" + seen_in_job;
  };

  JoinHandle<std::string> handle = spawn_on(runtime.handle(), task(), make_context("call-1"));
  suspended.wait();
  std::latch release(1);
  std::atomic<bool> occupied{false};
  occupy_thread(core, first_thread.load(), release, occupied);
  resume.add_permits(1);

  std::string seen = block_on(runtime.handle(), [&]() -> Task<std::string> {
    co_return unwrap_join(co_await handle.join());
  }());
  release.count_down();
  EXPECT_EQ(seen, "call-1|call-1");
  EXPECT_EQ(context_name(), "") << "nothing leaks onto the test's own thread";
}

TEST(TaskContext, TasksWithoutContextSeeAnEmptySlotEvenWhenResumedBesideOthers) {
  Runtime runtime(testing::test_runtime_options(2, 2));
  Semaphore gate(0);
  auto with_context = [&]() -> Task<std::string> {
    gate.add_permits(1);  // wakes the task below while this one runs
    co_await sleep_for(std::chrono::milliseconds(1));
    co_return context_name();
  };
  auto without_context = [&]() -> Task<std::string> {
    co_await gate.acquire();
    std::string in_task = context_name();
    std::string in_job = co_await run_blocking([] { return context_name(); });
    co_return in_task + "|" + in_job;
  };
  auto plain = spawn_on(runtime.handle(), without_context(), nullptr);
  auto named = spawn_on(runtime.handle(), with_context(), make_context("call-2"));
  auto results = block_on(runtime.handle(), [&]() -> Task<std::pair<std::string, std::string>> {
    auto a = unwrap_join(co_await plain.join());
    auto b = unwrap_join(co_await named.join());
    co_return std::pair{a, b};
  }());
  EXPECT_EQ(results.first, "|");
  EXPECT_EQ(results.second, "call-2");
}

TEST(TaskContext, NestedWrappersRestoreTheOuterValue) {
  Runtime runtime(testing::test_runtime_options(2, 1));
  auto inner = []() -> Task<std::string> {
    co_await sleep_for(std::chrono::microseconds(10));
    co_return context_name();
  };
  auto outer = [&]() -> Task<std::string> {
    std::string before = context_name();
    ContextHandle inner_context = make_context("inner");
    Task<std::string> nested_task = run_in_context(inner_context, inner());
    std::string nested = co_await std::move(nested_task);
    co_await sleep_for(std::chrono::microseconds(10));
    std::string after = context_name();
    co_return before + "," + nested + "," + after;
  };
  auto handle = spawn_on(runtime.handle(), outer(), make_context("outer"));
  std::string seen = block_on(runtime.handle(), [&]() -> Task<std::string> {
    co_return unwrap_join(co_await handle.join());
  }());
  EXPECT_EQ(seen, "outer,inner,outer");
}

// Pairs of tasks with their own contexts wake each other through channels while also sleeping,
// yielding and running blocking jobs; after every suspension each must still see its own value.
TEST(TaskContext, StressEveryResumeSeesTheTasksOwnValue) {
  Runtime runtime(testing::test_runtime_options(4, 4));
  constexpr int kPairs = 16;
  constexpr int kRounds = 40;
  std::atomic<int> mismatches{0};
  auto player = [](std::string me, Sender<int> out, Receiver<int> in,
                   std::atomic<int>& mismatches) -> Task<void> {
    auto check = [&] {
      if (context_name() != me) ++mismatches;
    };
    for (int round = 0; round < kRounds; ++round) {
      co_await out.send(round);
      check();
      auto got = co_await in.recv();
      check();
      if (!got) throw std::runtime_error("peer gone");
      switch (round % 3) {
        case 0:
          co_await yield_now();
          break;
        case 1:
          co_await sleep_for(std::chrono::microseconds(round));
          break;
        default: {
          std::string seen = co_await run_blocking([] { return context_name(); });
          if (seen != me) ++mismatches;
        }
      }
      check();
    }
  };
  JoinSet<void> set;
  for (int p = 0; p < kPairs; ++p) {
    auto [a_out, b_in] = channel<int>(1);
    auto [b_out, a_in] = unbounded_channel<int>();
    std::string a = "pair-" + std::to_string(p) + "-a";
    std::string b = "pair-" + std::to_string(p) + "-b";
    set.spawn_on(runtime.handle(), run_in_context_later(make_context(a),
                 player(a, std::move(a_out), std::move(a_in), mismatches)));
    set.spawn_on(runtime.handle(), run_in_context_later(make_context(b),
                 player(b, std::move(b_out), std::move(b_in), mismatches)));
  }
  block_on(runtime.handle(), [](JoinSet<void>& set) -> Task<void> {
    while (auto done = co_await set.join_next()) unwrap_join(std::move(*done));
  }(set));
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(context_name(), "");
}

TEST(TaskContextDeathTest, ReadingAnEmptySlotStopsTheProgram) {
  EXPECT_DEATH(current_context_handle(),
               "cannot access a task-local storage value without setting it first");
}

}  // namespace
}  // namespace murv::base
