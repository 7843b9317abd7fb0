#pragma once

// An asynchronous exclusive lock, fair in arrival order (it stands on the FIFO semaphore; the
// reader-writer lock is in rw_lock.hpp). A guard holds the lock's state, so it may outlive the
// lock object and move between tasks (an owned guard).

#include <cstdint>
#include <optional>

#include "murv-base/src/runtime/semaphore.hpp"

namespace murv::base {

class LockGuard {
 public:
  LockGuard() = default;
  explicit LockGuard(SemaphorePermit permit) : permit_(std::move(permit)) {}
  bool owns_lock() const { return permit_.count() != 0; }
  void unlock() { permit_ = SemaphorePermit(); }

 private:
  SemaphorePermit permit_;
};

class AsyncMutex {
 public:
  AsyncMutex() : sem_(1) {}

  Task<LockGuard> lock() {
    auto permit = co_await sem_.acquire();
    co_return LockGuard(std::move(*permit));  // never closed
  }
  std::optional<LockGuard> try_lock() {
    auto permit = sem_.try_acquire();
    if (!permit) return std::nullopt;
    return LockGuard(std::move(*permit));
  }

 private:
  Semaphore sem_;
};

}  // namespace murv::base
