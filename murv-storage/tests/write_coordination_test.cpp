#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/inflight_writes.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_tracker.hpp"

namespace murv::storage {
namespace {

using namespace std::chrono_literals;

template <typename T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

Address address_of(std::uint8_t b) {
  Address a;
  a.hash.fill(b);
  return a;
}

TEST(MemoryPermitCount, RoundsUpWithinItsBounds) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 4},          {1, 4},        {1025, 4},   {4096, 4},  {4097, 5},
      {10 * 1024 + 1, 11}, {262'144, 256}, {2ULL << 30, kMemoryLimiterPermits}, {~0ULL, kMemoryLimiterPermits},
  };
  for (auto [bytes, permits] : cases) EXPECT_EQ(memory_permit_count(bytes), permits) << bytes;
}

TEST(Limiter, PermitsSplitAndComeBackWhenDropped) {
  auto limiter = Limiter::create(10);
  auto permit = limiter->try_acquire(6);
  ASSERT_TRUE(permit);
  EXPECT_FALSE(limiter->try_acquire(5));
  LimiterPermit part = permit->split(2);
  EXPECT_EQ(permit->count(), 4u);
  EXPECT_EQ(limiter->in_use(), 6u);
  part.release();
  EXPECT_EQ(limiter->in_use(), 4u);
  permit.reset();
  EXPECT_EQ(limiter->in_use(), 0u);
  EXPECT_EQ(limiter->peak_in_use(), 6u);
  EXPECT_TRUE(limiter->try_acquire(10));
  // A limit beyond what a semaphore holds is clamped, never fatal.
  EXPECT_EQ(Limiter::create(~0ULL)->size(), (std::uint64_t{1} << 61) - 1);
}

TEST(Limiter, WaitersAreServedInArrivalOrder) {
  auto limiter = Limiter::create(4);
  auto order = [&]() -> base::Task<std::vector<int>> {
    auto held = limiter->try_acquire(4);
    std::vector<int> served;
    std::mutex mutex;
    base::JoinSet<void> set;
    auto waiter = [&](int id, std::uint64_t count) -> base::Task<void> {
      auto permit = co_await limiter->acquire(count);
      std::lock_guard lock(mutex);
      served.push_back(id);
    };
    // Spawned tasks start in any order: wait until each one is really queued.
    auto queued = [&](std::size_t n) -> base::Task<void> {
      while (limiter->waiting() < n) co_await base::sleep_for(1ms);
    };
    set.spawn(waiter(1, 4));
    co_await queued(1);
    set.spawn(waiter(2, 1));
    co_await queued(2);
    // One permit back: the small later request must not overtake the big first one.
    held->split(1).release();
    co_await base::sleep_for(10ms);
    EXPECT_TRUE(served.empty());
    held.reset();
    while (co_await set.join_next()) {
    }
    co_return served;
  };
  EXPECT_EQ(run(order()), (std::vector<int>{1, 2}));
}

TEST(ChunkPermit, AFileProgressesOnItsFallbackWhenMemoryIsTaken) {
  auto memory = memory_limiter();
  auto scenario = [&]() -> base::Task<void> {
    // Everything but three permits is held by other work.
    MemoryPermit others = co_await acquire_memory_permit((kMemoryLimiterPermits - 3) * 1024);
    auto fallback = Limiter::create(1);
    MemoryPermit first = co_await acquire_chunk_permit(65'536, fallback);
    EXPECT_EQ(first.limiter(), fallback);
    // The second chunk waits until the first chunk's permit or memory comes back.
    auto second = base::spawn(acquire_chunk_permit(65'536, fallback));
    co_await base::sleep_for(10ms);
    EXPECT_FALSE(second.is_finished());
    first.release();
    MemoryPermit next = base::unwrap_join(co_await second.join());
    EXPECT_EQ(next.limiter(), fallback);
    next.release();
    others.release();
    MemoryPermit plenty = co_await acquire_chunk_permit(65'536, fallback);
    EXPECT_EQ(plenty.limiter(), memory);
    EXPECT_EQ(plenty.count(), 64u);
  };
  run(scenario());
  EXPECT_EQ(memory->in_use(), 0u);
}

TEST(ChunkPermit, TheLosingWaitTakesNothing) {
  auto memory = memory_limiter();
  auto scenario = [&]() -> base::Task<void> {
    MemoryPermit all = co_await acquire_memory_permit(~0ULL);
    auto fallback = Limiter::create(1);
    auto own = fallback->try_acquire(1);
    auto waiting = base::spawn(acquire_chunk_permit(4096, fallback));
    co_await base::sleep_for(5ms);
    own.reset();  // the fallback frees first
    MemoryPermit won = base::unwrap_join(co_await waiting.join());
    EXPECT_EQ(won.limiter(), fallback);
    all.release();
    // Nothing of the memory wait was kept.
    EXPECT_EQ(memory->in_use(), 0u);
  };
  run(scenario());
}

TEST(InflightWrites, FirstWriterWritesOthersWaitForIt) {
  Partition partition{};
  Address address = address_of(0x31);
  auto scenario = [&]() -> base::Task<void> {
    InflightRegistration first = inflight_insert(partition, address);
    EXPECT_TRUE(std::holds_alternative<InflightGuard>(first));
    InflightRegistration second = inflight_insert(partition, address);
    InflightRegistration third = inflight_insert(partition, address);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<InflightWrite>>(second));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<InflightWrite>>(third));
    // Another partition does not wait.
    Partition other{};
    other.fill(1);
    EXPECT_TRUE(std::holds_alternative<InflightGuard>(inflight_insert(other, address)));

    base::JoinSet<void> waiters;
    waiters.spawn(std::get<std::shared_ptr<InflightWrite>>(second)->wait());
    waiters.spawn(std::get<std::shared_ptr<InflightWrite>>(third)->wait());
    waiters.spawn(wait_for_inflight_write(partition, address));
    co_await base::sleep_for(10ms);
    EXPECT_EQ(waiters.size(), 3u);
    EXPECT_FALSE(waiters.try_join_next());
    // Dropping the guard (a writer that failed or was cancelled) releases them all.
    first = std::shared_ptr<InflightWrite>();
    int woken = 0;
    while (auto done = co_await waiters.join_next()) woken += done->has_value();
    EXPECT_EQ(woken, 3);
    // The key is free again: a new registration leads.
    EXPECT_TRUE(std::holds_alternative<InflightGuard>(inflight_insert(partition, address)));
  };
  run(scenario());
}

TEST(InflightWrites, WaitingForAFragmentNobodyWritesReturnsAtOnce) {
  bool existed = inflight_registry_exists();
  run(wait_for_inflight_write(Partition{}, address_of(0x77)));
  EXPECT_EQ(inflight_registry_exists(), existed);
  auto fired = std::make_shared<InflightWrite>();
  fired->fire();
  run(fired->wait());
  EXPECT_TRUE(fired->finished());
}

base::Task<error_set::Result<void, StorageError>> after(std::chrono::milliseconds delay, const char* failure) {
  co_await base::sleep_for(delay);
  if (failure) co_return std::unexpected(error_set::internal_error_from_text<StorageError>(failure));
  co_return error_set::Result<void, StorageError>{};
}

TEST(WriteTracker, AwaitAllWaitsForEveryTaskAndReturnsTheFirstError) {
  auto tracker = new_write_tracker();
  EXPECT_TRUE(run(await_all(new_write_tracker())));

  spawn_tracked(*tracker, after(40ms, nullptr));
  spawn_tracked(*tracker, after(10ms, "first"));
  spawn_tracked(*tracker, after(25ms, "second"));
  auto start = std::chrono::steady_clock::now();
  auto result = run(await_all(std::move(tracker)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 35ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "first");
}

base::Task<error_set::Result<void, StorageError>> until_fired(std::shared_ptr<InflightWrite> gate) {
  co_await gate->wait();
  co_return error_set::Result<void, StorageError>{};
}

TEST(WriteTracker, AwaitAllWithAnotherHandleAliveFailsWithoutWaiting) {
  auto tracker = new_write_tracker();
  auto copy = tracker;
  // The tracked write ends only once the gate fires, after the first await_all has
  // returned: an await_all that waited for it would never return.
  auto gate = std::make_shared<InflightWrite>();
  spawn_tracked(*tracker, until_fired(gate));
  auto result = run(await_all(std::move(tracker)));
  gate->fire();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "WriteTracker::await_all called while another Arc handle is live");
  EXPECT_TRUE(run(await_all(std::move(copy))));
}

TEST(WriteTracker, AWriteDroppedBeforeItFinishedIsAnError) {
  auto tracker = new_write_tracker();
  {
    // A runtime that shuts down under a tracked write drops the write unfinished.
    base::Runtime doomed(base::RuntimeOptions{.worker_threads = 1, .thread_name_prefix = "doomed-"});
    base::block_on(doomed.handle(), [](std::shared_ptr<WriteTracker> t) -> base::Task<void> {
      spawn_tracked(*t, after(std::chrono::hours(1), nullptr));
      co_return;
    }(tracker));
    doomed.shutdown(std::chrono::seconds(5));
  }
  auto result = run(await_all(std::move(tracker)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "background fragment write ended before it finished");
}

TEST(WriteTracker, ALastTaskEndingBeforeTheWaitIsNotMissed) {
  auto tracker = new_write_tracker();
  spawn_tracked(*tracker, after(0ms, nullptr));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(run(await_all(std::move(tracker))));
}

}  // namespace
}  // namespace murv::storage
