#include "murv-base/src/runtime/context.hpp"

#include <atomic>
#include <latch>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

using testing::context_name;
using testing::make_context;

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

TEST(TaskContextDeathTest, ReadingAnEmptySlotStopsTheProgram) {
  EXPECT_DEATH(current_context_handle(),
               "cannot access a task-local storage value without setting it first");
}

}  // namespace
}  // namespace murv::base
