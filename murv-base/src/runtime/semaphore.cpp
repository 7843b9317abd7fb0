#include "murv-base/src/runtime/semaphore.hpp"

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

namespace detail {

struct SemaphoreWaiter {
  std::uint64_t needed = 0;
  std::uint64_t assigned = 0;
  bool closed = false;
  WakerPtr waker;
};

struct SemaphoreState {
  std::mutex mutex;
  std::uint64_t available = 0;
  bool closed = false;
  std::list<std::shared_ptr<SemaphoreWaiter>> waiters;

  // Hands free permits to the queue head(s); returns the wakers to fire outside the lock.
  std::vector<WakerPtr> assign_locked() {
    std::vector<WakerPtr> ready;
    while (!waiters.empty() && available > 0) {
      SemaphoreWaiter& head = *waiters.front();
      std::uint64_t give = std::min(available, head.needed - head.assigned);
      head.assigned += give;
      available -= give;
      if (head.assigned < head.needed) break;
      ready.push_back(head.waker);
      waiters.pop_front();
    }
    return ready;
  }

  void release(std::uint64_t count) {
    std::vector<WakerPtr> ready;
    {
      std::lock_guard lock(mutex);
      available += count;
      ready = assign_locked();
    }
    for (auto& waker : ready) waker->wake();
  }
};

}  // namespace detail

SemaphorePermit::SemaphorePermit(SemaphorePermit&& other) noexcept
    : state_(std::move(other.state_)), count_(std::exchange(other.count_, 0)) {}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    if (state_ && count_) state_->release(count_);
    state_ = std::move(other.state_);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() {
  if (state_ && count_) state_->release(count_);
}

Semaphore::Semaphore(std::uint64_t permits) : state_(std::make_shared<detail::SemaphoreState>()) {
  state_->available = permits;
}

std::expected<SemaphorePermit, TryAcquireError> Semaphore::try_acquire(std::uint64_t count) {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return std::unexpected(TryAcquireError::closed);
  // Queued waiters come first; free permits while they wait are already set aside for them.
  if (!state_->waiters.empty() || state_->available < count) {
    return std::unexpected(TryAcquireError::no_permits);
  }
  state_->available -= count;
  return SemaphorePermit(state_, count);
}

Task<std::expected<SemaphorePermit, AcquireError>> Semaphore::acquire(std::uint64_t count) {
  auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) co_return std::unexpected(AcquireError::closed);
    if (state->waiters.empty() && state->available >= count) {
      state->available -= count;
      co_return SemaphorePermit(state, count);
    }
  }
  auto waiter = std::make_shared<detail::SemaphoreWaiter>();
  waiter->needed = count;
  auto arm = [&](const detail::WakerPtr& waker) {
        std::vector<detail::WakerPtr> ready;
        {
          std::lock_guard lock(state->mutex);
          waiter->waker = waker;
          if (state->closed) {
            waiter->closed = true;
            ready.push_back(waker);
          } else {
            state->waiters.push_back(waiter);
            ready = state->assign_locked();
          }
        }
        for (auto& w : ready) w->wake();
      };
  auto withdraw = [state, waiter](const detail::WakerPtr&) {
        std::uint64_t give_back = 0;
        {
          std::lock_guard lock(state->mutex);
          auto it = std::find(state->waiters.begin(), state->waiters.end(), waiter);
          if (it == state->waiters.end()) return false;  // already served or failed
          state->waiters.erase(it);
          give_back = std::exchange(waiter->assigned, 0);
        }
        if (give_back) state->release(give_back);
        return true;
      };
  co_await detail::park(std::move(arm), std::move(withdraw));
  if (waiter->closed) co_return std::unexpected(AcquireError::closed);
  co_return SemaphorePermit(state, count);
}

void Semaphore::add_permits(std::uint64_t count) { state_->release(count); }

void Semaphore::close() {
  std::vector<detail::WakerPtr> failed;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    for (auto& waiter : state_->waiters) {
      waiter->closed = true;
      state_->available += std::exchange(waiter->assigned, 0);
      failed.push_back(waiter->waker);
    }
    state_->waiters.clear();
  }
  for (auto& waker : failed) waker->wake();
}

bool Semaphore::is_closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

std::uint64_t Semaphore::available_permits() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

}  // namespace murv::base

namespace murv::base {

std::size_t Semaphore::queued_waiters() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

}  // namespace murv::base
