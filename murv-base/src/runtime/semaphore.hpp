#pragma once

// A counting semaphore whose waiters are served strictly in arrival order: a waiter that needs
// more permits than are free holds back the ones behind it, and permits released meanwhile are
// set aside for it. A cancelled waiter leaves the queue and gives back what was set aside.
// Closing fails every waiter and every later acquire.

#include <cstdint>
#include <expected>
#include <memory>

#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

enum class AcquireError { closed };
enum class TryAcquireError { closed, no_permits };

namespace detail {
struct SemaphoreState;
}

// Permits held; returned to the semaphore when destroyed. Keeps the semaphore alive.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  ~SemaphorePermit();

  std::uint64_t count() const { return count_; }
  // Keeps the permits out of the semaphore for good.
  void forget() { count_ = 0; }

 private:
  friend class Semaphore;
  SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state, std::uint64_t count)
      : state_(std::move(state)), count_(count) {}
  std::shared_ptr<detail::SemaphoreState> state_;
  std::uint64_t count_ = 0;
};

class Semaphore {
 public:
  explicit Semaphore(std::uint64_t permits);

  Task<std::expected<SemaphorePermit, AcquireError>> acquire(std::uint64_t count = 1);
  std::expected<SemaphorePermit, TryAcquireError> try_acquire(std::uint64_t count = 1);

  void add_permits(std::uint64_t count);
  void close();
  bool is_closed() const;
  std::uint64_t available_permits() const;
  std::size_t queued_waiters() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace murv::base
