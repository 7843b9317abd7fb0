#include "murv-base/src/runtime/runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/io_pool.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/notify.hpp"
#include "murv-base/src/runtime/runtimes.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(Runtime, NamesWorkerAndBlockingThreadsFromOneCounter) {
  RuntimeOptions options = testing::test_runtime_options(2, 1);
  options.thread_name_prefix = "murv-named-runtime-";  // beyond 15 bytes: cut
  Runtime runtime(options);
  std::string worker = block_on(runtime.handle(), []() -> Task<std::string> {
    co_return thread_name();
  }());
  std::string blocking = block_on(runtime.handle(), run_blocking([] { return thread_name(); }));
  EXPECT_EQ(worker, "murv-named-runt");
  EXPECT_EQ(blocking, "murv-named-runt");

  RuntimeOptions short_names = testing::test_runtime_options(2, 1);
  short_names.thread_name_prefix = "rt-";
  Runtime numbered(short_names);
  std::string numbered_blocking =
      block_on(numbered.handle(), run_blocking([] { return thread_name(); }));
  EXPECT_EQ(numbered_blocking, "rt-2") << "two workers took 0 and 1";
}

TEST(Runtime, RuntimeHandleInsideARuntimeIsThatRuntime) {
  Runtime runtime(testing::test_runtime_options(2, 1));
  auto inside = block_on(runtime.handle(), []() -> Task<RuntimeHandle> {
    co_return runtime_handle();
  }());
  EXPECT_EQ(inside, runtime.handle());
  auto in_job = block_on(runtime.handle(), run_blocking([] { return runtime_handle(); }));
  EXPECT_EQ(in_job, runtime.handle()) << "blocking threads belong to their runtime";
}

TEST(Runtime, BlockInPlaceKeepsASingleWorkerRuntimeGoing) {
  Runtime runtime(testing::test_runtime_options(1, 1));
  Notify done;
  // The only worker blocks until another task has run; without a stand-in this never ends.
  auto blocker = [](Notify& done) -> Task<bool> {
    auto other = spawn([](Notify& done) -> Task<void> {
      done.notify_one();
      co_return;
    }(done));
    bool ran = block_in_place([&] {
      return block_on(runtime_handle(), [](Notify& done) -> Task<bool> {
        co_await done.notified();
        co_return true;
      }(done));
    });
    co_return ran;
  };
  EXPECT_TRUE(block_on(runtime.handle(), blocker(done)));
}

TEST(RuntimeDeathTest, BlockOnInsideAWorkerStopsTheProgram) {
  EXPECT_DEATH(
      {
        Runtime runtime(testing::test_runtime_options(1, 1));
        block_on(runtime.handle(), []() -> Task<int> {
          co_return block_on(runtime_handle(), []() -> Task<int> { co_return 1; }());
        }());
      },
      "block_on cannot wait on a runtime worker thread");
}

TEST(BlockingPool, NeverRunsMoreThanItsCeilingAndLetsIdleThreadsGo) {
  BlockingPool::Options options;
  options.max_threads = 3;
  options.keep_alive = std::chrono::milliseconds(20);
  BlockingPool pool(options);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::latch release(1);
  std::latch finished(6);
  for (int i = 0; i < 6; ++i) {
    pool.submit([&] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      release.wait();
      --running;
      finished.count_down();
    });
  }
  while (running.load() != 3) std::this_thread::yield();
  EXPECT_EQ(pool.live_threads(), 3u) << "six queued jobs, three threads";
  release.count_down();
  finished.wait();
  EXPECT_EQ(peak.load(), 3);
  // Idle threads leave after the keep-alive time; wait for it without a time assertion.
  while (pool.live_threads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::latch again(1);
  pool.submit([&] { again.count_down(); });
  again.wait();
}

TEST(BlockingPool, JobsFromManySubmittersEachRunOnceAlsoWhileThreadsComeAndGo) {
  struct Case {
    std::size_t ceiling;
    std::chrono::milliseconds keep_alive;
  };
  // A keep-alive of 0 makes threads leave and start again all the time, racing the submitters.
  const Case cases[] = {{1, std::chrono::milliseconds(0)}, {4, std::chrono::milliseconds(0)}, {16, std::chrono::milliseconds(50)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling);
    BlockingPool::Options options;
    options.max_threads = c.ceiling;
    options.keep_alive = c.keep_alive;
    BlockingPool pool(options);
    constexpr int kSubmitters = 8;
    constexpr int kJobs = 2000;
    std::vector<std::atomic<int>> runs(kSubmitters * kJobs);
    std::latch finished(kSubmitters * kJobs);
    std::vector<std::thread> submitters;
    for (int t = 0; t < kSubmitters; ++t) {
      submitters.emplace_back([&, t] {
        for (int j = 0; j < kJobs; ++j) {
          pool.submit([&, slot = t * kJobs + j] {
            runs[slot].fetch_add(1);
            finished.count_down();
          });
          if (j % 97 == 0) std::this_thread::yield();
        }
      });
    }
    for (auto& submitter : submitters) submitter.join();
    finished.wait();
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_LE(pool.live_threads(), c.ceiling);
  }
}

TEST(BlockingPool, OneThreadStartsJobsInTheOrderTheyWereQueued) {
  BlockingPool::Options options;
  options.max_threads = 1;
  BlockingPool pool(options);
  std::vector<int> order;
  std::latch finished(500);
  for (int i = 0; i < 500; ++i) {
    pool.submit([&, i] {
      order.push_back(i);
      finished.count_down();
    });
  }
  finished.wait();
  std::vector<int> expected(500);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

TEST(BlockingPool, QueuedJobCanBeWithdrawnButARunningOneCannot) {
  BlockingPool::Options options;
  options.max_threads = 1;
  BlockingPool pool(options);
  std::latch started(1);
  std::latch release(1);
  auto running = pool.submit([&] {
    started.count_down();
    release.wait();
  });
  started.wait();
  bool ran = false;
  auto queued = pool.submit([&] { ran = true; });
  EXPECT_TRUE(queued->withdraw());
  EXPECT_FALSE(queued->withdraw());
  EXPECT_FALSE(running->withdraw());
  release.count_down();
  EXPECT_TRUE(pool.shutdown(std::chrono::milliseconds::max()));
  EXPECT_FALSE(ran);
}

TEST(BlockingJob, CancelledWaiterWithdrawsAQueuedJobAndWaitsForARunningOne) {
  Runtime runtime(testing::test_runtime_options(2, 1));
  std::latch started(1);
  std::latch release(1);
  std::atomic<bool> second_ran{false};
  // Occupies the only blocking thread.
  auto first = spawn_blocking_on(runtime.handle(), [&] {
    started.count_down();
    release.wait();
    return 1;
  });
  started.wait();
  auto waiter = spawn_on(runtime.handle(), [](std::atomic<bool>& ran) -> Task<int> {
    co_return co_await run_blocking([&ran] {
      ran = true;
      return 2;
    });
  }(second_ran));
  // Whether the abort comes before or after the job is queued, the job never runs.
  waiter.abort();
  auto outcome = block_on(runtime.handle(), waiter.join());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().cancelled());
  release.count_down();
  EXPECT_EQ(unwrap_join(block_on(runtime.handle(), first.join())), 1);
  EXPECT_FALSE(second_ran.load());

  // Once running, the job is waited for: its captures may point into the waiter's frame.
  std::latch job_started(1);
  std::latch job_release(1);
  auto borrower = spawn_on(runtime.handle(), [](std::latch& started, std::latch& release) -> Task<int> {
    int local = 5;
    co_return co_await run_blocking([&] {
      started.count_down();
      release.wait();
      return local;
    });
  }(job_started, job_release));
  job_started.wait();
  borrower.abort();
  job_release.count_down();
  auto borrowed = block_on(runtime.handle(), borrower.join());
  // The job finished; the cancellation then surfaces at the waiter's next suspension, or the
  // value arrives: both are fine, what matters is that `local` was alive throughout.
  if (borrowed) {
    EXPECT_EQ(*borrowed, 5);
  }
}

struct CapturedRecord {
  LogLevel level;
  std::string target;
  std::string message;
};
std::vector<CapturedRecord>* captured = nullptr;
void capture_hook(LogLevel level, std::string_view target, std::string_view message) {
  if (captured) captured->push_back({level, std::string(target), std::string(message)});
}

TEST(BuildRuntime, WarnsAboutRetiredVariablesThroughTheLogFacadeAndSizesTheRuntime) {
  std::vector<CapturedRecord> records;
  captured = &records;
  set_log_hook(capture_hook);
  setenv("MURV_WORKER_THREADS", "", 1);
  RuntimeSettings settings;
  settings.worker_threads = 3;
  settings.max_blocking_threads = 1;
  std::unique_ptr<Runtime> runtime = build_runtime(settings);
  unsetenv("MURV_WORKER_THREADS");
  set_log_hook(nullptr);
  captured = nullptr;

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::Warn);
  EXPECT_EQ(records[0].target, "murv_base::runtime");
  EXPECT_EQ(records[0].message,
            "MURV_WORKER_THREADS: is no longer used, size the runtime with MURV_MAX_THREADS");
  EXPECT_EQ(runtime->worker_threads(), 3u);
  EXPECT_EQ(runtime->handle().core().blocking().max_threads(), 1u);
  ASSERT_NE(io_pool_size_cell().get(), nullptr);
  EXPECT_GE(*io_pool_size_cell().get(), 2u);
}

TEST(IoPoolSize, ReadsTheSettingOrFallsBackToTwicePerProcessorAtMostSixteen) {
  struct Case {
    std::optional<std::string> setting;
    std::uint64_t processors;
    std::uint64_t expected;
    bool complains;
  };
  const std::vector<Case> cases = {
      {{}, 1, 2, false},     {{}, 4, 8, false},       {{}, 64, 16, false},
      {"1", 64, 1, false},   {"128", 2, 128, false},  {"129", 2, 4, true},
      {"0", 2, 4, true},     {"many", 2, 4, true},    {"", 3, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    auto env = [&](std::string_view) { return c.setting; };
    IoPoolSize size = io_pool_size(env, c.processors);
    EXPECT_EQ(size.threads, c.expected);
    EXPECT_EQ(!size.complaint.empty(), c.complains);
    if (c.complains) {
      EXPECT_TRUE(size.complaint.starts_with("murv-io: "));
      EXPECT_TRUE(size.complaint.ends_with("; using the default pool size instead"));
    }
  }
}

}  // namespace
}  // namespace murv::base
