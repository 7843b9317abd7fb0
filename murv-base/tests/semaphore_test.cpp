#include "murv-base/src/runtime/semaphore.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

Task<int> take_permits(Semaphore& sem, std::uint64_t count, int index) {
  auto permit = co_await sem.acquire(count);
  permit->forget();
  co_return index;
}

void queue_waiters(Runtime& runtime, Semaphore& sem, JoinSet<int>& set,
                   const std::vector<std::uint64_t>& wants) {
  for (std::size_t i = 0; i < wants.size(); ++i) {
    set.spawn_on(runtime.handle(), take_permits(sem, wants[i], static_cast<int>(i)));
    // Each waiter is queued before the next one starts, so arrival order is the index order.
    while (sem.queued_waiters() != i + 1) std::this_thread::yield();
  }
}

TEST(Semaphore, ServesWaitersInArrivalOrderEvenWhenALaterOneNeedsLess) {
  Runtime runtime(testing::test_runtime_options());
  Semaphore sem(0);
  JoinSet<int> set;
  queue_waiters(runtime, sem, set, {2, 1, 3, 1});

  struct Step {
    std::uint64_t add;
    std::size_t still_queued;
    std::optional<int> served;
  };
  const std::vector<Step> steps = {
      {1, 4, {}},  // set aside for waiter 0; waiter 1 must not take it
      {1, 3, 0},
      {1, 2, 1},
      {2, 2, {}},  // waiter 2 needs 3; waiter 3 waits behind it
      {1, 1, 2},
      {1, 0, 3},
  };
  for (const Step& step : steps) {
    sem.add_permits(step.add);
    EXPECT_EQ(sem.queued_waiters(), step.still_queued);
    EXPECT_FALSE(sem.try_acquire(1).has_value()) << "no permit is free while waiters queue";
    if (step.served) {
      auto done = block_on(runtime.handle(), set.join_next());
      ASSERT_TRUE(done && *done);
      EXPECT_EQ(**done, *step.served);
    }
  }
  EXPECT_EQ(sem.available_permits(), 0u);
}

TEST(Semaphore, CancelledWaiterLeavesTheQueueAndPassesOnWhatWasSetAside) {
  Runtime runtime(testing::test_runtime_options());
  Semaphore sem(0);
  auto first = spawn_on(runtime.handle(), take_permits(sem, 3, 0));
  while (sem.queued_waiters() != 1) std::this_thread::yield();
  auto second = spawn_on(runtime.handle(), take_permits(sem, 1, 1));
  while (sem.queued_waiters() != 2) std::this_thread::yield();
  sem.add_permits(2);  // both set aside for the first waiter
  EXPECT_EQ(sem.available_permits(), 0u);

  first.abort();
  auto first_outcome = block_on(runtime.handle(), first.join());
  ASSERT_FALSE(first_outcome.has_value());
  EXPECT_TRUE(first_outcome.error().cancelled());
  auto second_outcome = block_on(runtime.handle(), second.join());
  EXPECT_EQ(second_outcome.value(), 1);
  EXPECT_EQ(sem.queued_waiters(), 0u);
  EXPECT_EQ(sem.available_permits(), 1u);
}

TEST(Semaphore, ClosingFailsWaitersAndLaterAcquires) {
  Runtime runtime(testing::test_runtime_options());
  Semaphore sem(1);
  JoinSet<int> set;
  auto held = sem.try_acquire();
  ASSERT_TRUE(held);
  set.spawn_on(runtime.handle(), [](Semaphore& sem) -> Task<int> {
    auto permit = co_await sem.acquire();
    co_return permit ? 1 : 0;
  }(sem));
  while (sem.queued_waiters() != 1) std::this_thread::yield();
  sem.close();
  auto done = block_on(runtime.handle(), set.join_next());
  EXPECT_EQ(**done, 0);
  EXPECT_EQ(sem.try_acquire().error(), TryAcquireError::closed);
  auto again = block_on(runtime.handle(), sem.acquire());
  EXPECT_EQ(again.error(), AcquireError::closed);
}

}  // namespace
}  // namespace murv::base
