#include <atomic>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/mutex.hpp"
#include "murv-base/src/runtime/notify.hpp"
#include "murv-base/src/runtime/oneshot.hpp"
#include "murv-base/src/runtime/task_group.hpp"
#include "murv-base/src/runtime/timeout.hpp"
#include "murv-base/src/runtime/watch.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

class SyncTest : public ::testing::Test {
 protected:
  Runtime runtime{testing::test_runtime_options()};
  template <typename T>
  T run(Task<T> task) {
    return block_on(runtime.handle(), std::move(task));
  }
  void drain(JoinSet<void>& set) {
    run([](JoinSet<void>& set) -> Task<void> {
      while (auto done = co_await set.join_next()) unwrap_join(std::move(*done));
    }(set));
  }
};

// A plain counter updated by many tasks, with suspensions inside the critical section.
TEST_F(SyncTest, MutexKeepsCriticalSectionsApartUnderStress) {
  AsyncMutex mutex;
  int counter = 0;
  int inside = 0;
  JoinSet<void> set;
  for (int t = 0; t < 16; ++t) {
    set.spawn_on(runtime.handle(), [](AsyncMutex& mutex, int& counter, int& inside) -> Task<void> {
      for (int i = 0; i < 200; ++i) {
        LockGuard guard = co_await mutex.lock();
        if (++inside != 1) throw std::runtime_error("two holders");
        int seen = counter;
        if (i % 16 == 0) co_await sleep_for(std::chrono::microseconds(1));
        counter = seen + 1;
        --inside;
      }
    }(mutex, counter, inside));
  }
  drain(set);
  EXPECT_EQ(counter, 16 * 200);
}

TEST_F(SyncTest, NotifyKeepsOnePermitAndNotifyWaitersKeepsNone) {
  Notify notify;
  notify.notify_one();
  notify.notify_one();  // permits do not add up
  run(notify.notified());
  auto second = run(with_timeout(std::chrono::milliseconds(20), notify.notified()));
  EXPECT_FALSE(second) << "only one permit was kept";

  notify.notify_waiters();  // nobody waits: nothing is kept
  auto third = run(with_timeout(std::chrono::milliseconds(20), notify.notified()));
  EXPECT_FALSE(third);
}

TEST_F(SyncTest, NotifyWaitersWakesEveryCurrentWaiter) {
  Notify notify;
  std::latch parked(3);
  JoinSet<void> set;
  auto waiter = [](Notify& notify, std::latch& parked) -> Task<void> {
    auto waiting = notify.notified();
    parked.count_down();
    co_await std::move(waiting);
  };
  for (int i = 0; i < 3; ++i) set.spawn_on(runtime.handle(), waiter(notify, parked));
  parked.wait();
  // A waiter counts down just before it parks; keep waking until every one has ended.
  while (set.size() != 0) {
    notify.notify_waiters();
    while (auto done = set.try_join_next()) unwrap_join(std::move(*done));
    std::this_thread::yield();
  }
}

TEST_F(SyncTest, OneshotReportsAMissingPeer) {
  {
    auto [tx, rx] = oneshot<std::string>();
    { auto gone = std::move(tx); }
    EXPECT_EQ(run(rx.recv()).error(), OneshotError::sender_dropped);
  }
  {
    auto [tx, rx] = oneshot<std::string>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(std::move(tx).send("back").error(), "back");
  }
  {
    auto [tx, rx] = oneshot<std::string>();
    auto waiting = spawn_on(runtime.handle(), [](OneshotReceiver<std::string> rx) -> Task<std::string> {
      co_return (co_await rx.recv()).value();
    }(std::move(rx)));
    ASSERT_TRUE(std::move(tx).send("value").has_value());
    EXPECT_EQ(unwrap_join(run(waiting.join())), "value");
  }
}

TEST_F(SyncTest, WatchDeliversTheLatestValueAndEndsWithTheSender) {
  auto [tx, rx] = watch<int>(0);
  EXPECT_FALSE(rx.has_changed());
  tx.send(1);
  tx.send(2);
  EXPECT_TRUE(rx.has_changed());
  EXPECT_TRUE(run(rx.changed()).has_value());
  EXPECT_EQ(rx.borrow(), 2) << "intermediate values may be skipped";
  WatchReceiver<int> copy = rx;
  auto waiting = spawn_on(runtime.handle(), [](WatchReceiver<int> rx) -> Task<int> {
    auto changed = co_await rx.changed();
    co_return changed ? rx.borrow() : -1;
  }(copy));
  while (tx.receiver_count() != 3) std::this_thread::yield();
  tx.send(3);
  EXPECT_EQ(unwrap_join(run(waiting.join())), 3);
  { auto gone = std::move(tx); }
  EXPECT_TRUE(run(rx.changed()).has_value()) << "the last value is still new to rx";
  EXPECT_EQ(run(rx.changed()).error(), WatchError::sender_dropped);
}

TEST_F(SyncTest, TaskGroupKeepsTheFirstErrorAndWakesALateWaiter) {
  auto group = std::make_shared<TaskGroup<std::string>>(3);
  end_group_member(group, std::optional<std::string>("first failure"));
  end_group_member(group, std::optional<std::string>());
  end_group_member(group, std::optional<std::string>("second failure"));
  EXPECT_EQ(group->members.load(), 0u);
  // The wake-up is kept for a waiter that comes after the last member.
  EXPECT_EQ(run(group->wait()), std::optional<std::string>("first failure"));
}

TEST_F(SyncTest, TaskGroupWakesItsWaiterWhenTheLastMemberEnds) {
  constexpr int kMembers = 16;
  auto group = std::make_shared<TaskGroup<int>>(kMembers);
  auto waiter = spawn_on(runtime.handle(), group->wait());
  JoinSet<void> members;
  for (int i = 0; i < kMembers; ++i) {
    members.spawn_on(runtime.handle(), [](std::shared_ptr<TaskGroup<int>> group, int i) -> Task<void> {
      co_await sleep_for(std::chrono::microseconds(i));
      end_group_member(group, i % 5 == 4 ? std::optional<int>(i) : std::nullopt);
    }(group, i));
  }
  auto first = unwrap_join(run(waiter.join()));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first % 5, 4);
  drain(members);
}

TEST_F(SyncTest, TimeoutCancelsTheSlowTaskAndKeepsTheFastResult) {
  std::atomic<bool> slow_unwound{false};
  struct Flag {
    std::atomic<bool>* flag;
    ~Flag() { *flag = true; }
  };
  auto slow = [](std::atomic<bool>& unwound) -> Task<int> {
    Flag flag{&unwound};
    Notify never;
    co_await never.notified();
    co_return 1;
  };
  EXPECT_EQ(run(with_timeout(std::chrono::milliseconds(5), slow(slow_unwound))), std::nullopt);
  EXPECT_TRUE(slow_unwound.load()) << "the task ended before with_timeout returned";
  auto fast = []() -> Task<int> { co_return 7; };
  EXPECT_EQ(run(with_timeout(std::chrono::hours(1), fast())), std::optional<int>(7));
}

}  // namespace
}  // namespace murv::base
