#include "murv-base/src/runtime/notify.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

namespace detail {
struct NotifyState {
  std::mutex mutex;
  bool permit = false;
  std::deque<WakerPtr> waiters;
};
}  // namespace detail

Notify::Notify() : state_(std::make_shared<detail::NotifyState>()) {}

Task<void> Notify::notified() {
  auto state = state_;
  // Takes the stored permit when there is one.
  auto ready = [](detail::NotifyState& s) { return std::exchange(s.permit, false); };
  auto slot = [](auto& s) -> auto& { return s.waiters; };
  co_await detail::park_until(state, ready, slot);
}

void Notify::notify_one() {
  detail::WakerPtr waker;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->waiters.empty()) {
      state_->permit = true;
      return;
    }
    waker = std::move(state_->waiters.front());
    state_->waiters.pop_front();
  }
  waker->wake();
}

void Notify::notify_waiters() {
  std::deque<detail::WakerPtr> waiters;
  {
    std::lock_guard lock(state_->mutex);
    waiters.swap(state_->waiters);
  }
  for (auto& waker : waiters) waker->wake();
}

}  // namespace murv::base
