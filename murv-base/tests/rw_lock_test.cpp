#include "murv-base/src/runtime/rw_lock.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

TEST(RwLock, ReadersShareAndAWriterExcludesEveryone) {
  RwLock lock;
  auto r1 = lock.try_read();
  auto r2 = lock.try_read();
  ASSERT_TRUE(r1 && r2);
  EXPECT_FALSE(lock.try_write());
  r1.reset();
  EXPECT_FALSE(lock.try_write());
  r2.reset();
  auto w = lock.try_write();
  ASSERT_TRUE(w);
  EXPECT_FALSE(lock.try_read());
  EXPECT_FALSE(lock.try_write());
  *w = RwLock::WriteGuard{};  // assigning over a guard releases it
  auto r3 = lock.try_read();
  ASSERT_TRUE(r3);
  EXPECT_FALSE(lock.try_write());
  r3->unlock();
  EXPECT_FALSE(*r3);
  EXPECT_TRUE(lock.try_write());
}

Task<int> reader(RwLock& lock, std::atomic<int>& order, int index) {
  auto guard = co_await lock.read();
  co_return order.fetch_add(1) * 10 + index;
}

Task<int> writer(RwLock& lock, std::atomic<int>& order, int index) {
  auto guard = co_await lock.write();
  co_return order.fetch_add(1) * 10 + index;
}

TEST(RwLock, AWaitingWriterHoldsBackLaterReaders) {
  Runtime runtime(testing::test_runtime_options());
  RwLock lock;
  std::atomic<int> order{0};
  auto held = lock.try_read();
  ASSERT_TRUE(held);
  JoinSet<int> set;
  set.spawn_on(runtime.handle(), writer(lock, order, 1));
  // The writer queues behind the held read; a reader coming later must wait for the writer.
  while (lock.try_read()) std::this_thread::yield();
  set.spawn_on(runtime.handle(), reader(lock, order, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(order.load(), 0);
  held.reset();
  std::vector<int> results;
  while (auto done = block_on(runtime.handle(), set.join_next())) results.push_back(unwrap_join(std::move(*done)));
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<int>{1, 12}));  // writer first, then the reader
}

Task<void> count_inside(RwLock& lock, std::atomic<int>& inside, std::atomic<int>& worst, bool exclusive) {
  for (int i = 0; i < 200; ++i) {
    if (exclusive) {
      auto guard = co_await lock.write();
      int now = inside.fetch_add(100) + 100;
      worst = std::max(worst.load(), now);
      inside.fetch_sub(100);
    } else {
      auto guard = co_await lock.read();
      int now = inside.fetch_add(1) + 1;
      worst = std::max(worst.load(), now);
      inside.fetch_sub(1);
    }
  }
}

TEST(RwLock, WritersNeverOverlapUnderContention) {
  Runtime runtime(testing::test_runtime_options(8, 2));
  RwLock lock;
  std::atomic<int> inside{0}, worst{0};
  JoinSet<void> set;
  for (int t = 0; t < 16; ++t) set.spawn_on(runtime.handle(), count_inside(lock, inside, worst, t % 4 == 0));
  while (auto done = block_on(runtime.handle(), set.join_next())) ASSERT_TRUE(*done);
  // A writer alone gives exactly 100; a writer beside anyone else would exceed it.
  EXPECT_LE(worst.load(), 100);
}

}  // namespace
}  // namespace murv::base
