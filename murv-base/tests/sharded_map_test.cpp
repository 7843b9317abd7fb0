#include "murv-base/src/runtime/sharded_map.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/async_once_cell.hpp"
#include "murv-base/src/runtime/once_cell.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

TEST(ShardedMap, KeepsEveryKeyOnceUnderConcurrentWriters) {
  ShardedMap<int, int> map(8);
  constexpr int kThreads = 8;
  constexpr int kKeys = 2000;
  std::vector<std::thread> threads;
  // Each thread inserts every key; one insert per key wins, the others see it present.
  std::atomic<int> inserted{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        if (map.try_insert(k, t)) ++inserted;
        map.update(k, [](int& v) { v += 100; });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(inserted.load(), kKeys);
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kKeys));
  int visited = 0;
  map.for_each([&](const int&, const int& v) {
    ++visited;
    EXPECT_EQ(v / 100, kThreads) << "every update landed";
  });
  EXPECT_EQ(visited, kKeys);
  EXPECT_EQ(map.remove(5).has_value(), true);
  EXPECT_EQ(map.remove(5), std::nullopt);
  EXPECT_FALSE(map.contains(5));
}

TEST(ShardedMap, GetOrInsertWithMakesTheValueOnce) {
  ShardedMap<std::string, std::shared_ptr<int>> map;
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<int>> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = map.get_or_insert_with("key", [&] {
        ++made;
        return std::make_shared<int>(7);
      });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 1);
  for (auto& value : seen) EXPECT_EQ(value, seen[0]);
  EXPECT_TRUE(map.remove_if("key", [](const std::shared_ptr<int>& v) { return *v == 7; }));
}

TEST(OnceCell, FirstSetWinsAndConcurrentInitialisersAgree) {
  OnceCell<int> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set(1));
  EXPECT_FALSE(cell.set(2));
  EXPECT_EQ(*cell.get(), 1);

  OnceCell<std::string> shared;
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = &shared.get_or_init([&] {
        ++runs;
        return std::string("made");
      });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 1);
  for (auto* value : seen) EXPECT_EQ(value, seen[0]);
}

TEST(AsyncOnceCell, AFailedInitialiserLeavesTheCellForTheNextCaller) {
  Runtime runtime(testing::test_runtime_options());
  AsyncOnceCell<int> cell;
  auto failing = []() -> Task<std::optional<int>> { co_return std::nullopt; };
  auto making = []() -> Task<std::optional<int>> { co_return 42; };
  EXPECT_EQ(block_on(runtime.handle(), cell.get_or_try_init(failing)), nullptr);
  EXPECT_EQ(cell.get(), nullptr);
  const int* made = block_on(runtime.handle(), cell.get_or_try_init(making));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made, 42);
  EXPECT_EQ(block_on(runtime.handle(), cell.get_or_try_init(failing)), made);
}

}  // namespace
}  // namespace murv::base
