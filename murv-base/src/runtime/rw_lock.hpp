#pragma once

// An asynchronous reader-writer lock: any number of readers or one writer. Waiters are served
// in arrival order, so a waiting writer holds back the readers that come after it and is never
// starved. Built on the FIFO semaphore: a reader takes one permit, a writer all of them.
//
//   auto guard = co_await lock.read();     // released when `guard` goes
//   if (auto w = lock.try_write()) { ... }

#include <cstdint>
#include <optional>
#include <utility>

#include "murv-base/src/runtime/fatal.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

class RwLock {
 public:
  // More readers than this at once would have to be a bug.
  static constexpr std::uint64_t kMaxReaders = std::uint64_t{1} << 32;

  // A held lock; released when destroyed or assigned over. Default-constructed: holds nothing.
  template <bool Exclusive>
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    explicit operator bool() const { return permit_.count() != 0; }
    // Releases the lock before the guard goes.
    void unlock() { permit_ = SemaphorePermit{}; }

   private:
    friend class RwLock;
    explicit Guard(SemaphorePermit permit) : permit_(std::move(permit)) {}
    SemaphorePermit permit_;
  };
  using ReadGuard = Guard<false>;
  using WriteGuard = Guard<true>;

  RwLock() : permits_(kMaxReaders) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  Task<ReadGuard> read() { co_return ReadGuard(co_await take(1)); }
  Task<WriteGuard> write() { co_return WriteGuard(co_await take(kMaxReaders)); }

  std::optional<ReadGuard> try_read() { return try_take<ReadGuard>(1); }
  std::optional<WriteGuard> try_write() { return try_take<WriteGuard>(kMaxReaders); }

 private:
  Task<SemaphorePermit> take(std::uint64_t count) {
    auto permit = co_await permits_.acquire(count);
    if (!permit) fatal_stop("reader-writer lock closed");  // never closed
    co_return std::move(*permit);
  }
  template <typename G>
  std::optional<G> try_take(std::uint64_t count) {
    auto permit = permits_.try_acquire(count);
    if (!permit) return std::nullopt;
    return G(std::move(*permit));
  }

  Semaphore permits_;
};

}  // namespace murv::base
