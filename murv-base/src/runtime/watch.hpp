#pragma once

// A watched value: one sender replaces it, any number of receivers read the latest value and
// wait for the next change. Intermediate values may be skipped; the latest is never missed.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

enum class WatchError { sender_dropped };

namespace detail {
template <typename T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  std::size_t receivers = 0;
  bool sender_gone = false;
  std::vector<WakerPtr> waiters;

  void wake_all_locked(std::vector<WakerPtr>& out) {
    out.insert(out.end(), waiters.begin(), waiters.end());
    waiters.clear();
  }
};
}  // namespace detail

template <typename T>
class WatchReceiver {
 public:
  WatchReceiver(const WatchReceiver& other) : state_(other.state_), seen_(other.seen_) { attach(); }
  WatchReceiver(WatchReceiver&& other) noexcept
      : state_(std::move(other.state_)), seen_(other.seen_) {}
  WatchReceiver& operator=(WatchReceiver other) noexcept {
    std::swap(state_, other.state_);
    std::swap(seen_, other.seen_);
    return *this;
  }
  ~WatchReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->receivers;
  }

  // A copy of the latest value; marks it seen.
  T borrow_and_mark() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  // A copy of the latest value, without marking it seen.
  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_;
  }

  // Waits until a value newer than the last one seen arrives and marks it seen; fails once the
  // sender is gone and nothing newer is left.
  Task<std::expected<void, WatchError>> changed() {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->version != seen_) {
          seen_ = state->version;
          co_return std::expected<void, WatchError>();
        }
        if (state->sender_gone) co_return std::unexpected(WatchError::sender_dropped);
      }
      std::uint64_t seen = seen_;
      auto ready = [seen](const auto& s) { return s.version != seen || s.sender_gone; };
      auto slot = [](auto& s) -> auto& { return s.waiters; };
      co_await detail::park_until(state, ready, slot);
    }
  }

 private:
  using WakerPtr = detail::WakerPtr;
  template <typename U>
  friend class WatchSender;
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {
    attach();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <typename T>
class WatchSender {
 public:
  explicit WatchSender(T initial)
      : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~WatchSender() { drop(); }

  // Replaces the value and wakes every waiting receiver. False when no receiver exists (the
  // value is stored all the same).
  bool send(T value) {
    std::vector<detail::WakerPtr> wake;
    bool anyone;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
      anyone = state_->receivers != 0;
      state_->wake_all_locked(wake);
    }
    for (auto& waker : wake) waker->wake();
    return anyone;
  }

  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    std::uint64_t version;
    {
      std::lock_guard lock(state_->mutex);
      version = state_->version;
    }
    return WatchReceiver<T>(state_, version);
  }

  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

 private:
  void drop() {
    if (!state_) return;
    std::vector<detail::WakerPtr> wake;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
      state_->wake_all_locked(wake);
    }
    for (auto& waker : wake) waker->wake();
    state_.reset();
  }

  std::shared_ptr<detail::WatchState<T>> state_;
};

// A sender holding `initial` and a receiver that has seen it.
template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  WatchSender<T> sender(std::move(initial));
  WatchReceiver<T> receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace murv::base
