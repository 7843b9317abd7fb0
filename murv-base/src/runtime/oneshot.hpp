#pragma once

// A channel for exactly one value. The sender learns when the receiver is gone (send hands the
// value back); the receiver learns when the sender went away without sending.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

enum class OneshotError { sender_dropped };

namespace detail {
template <typename T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  WakerPtr waiter;
};
}  // namespace detail

template <typename T>
class OneshotReceiver;

template <typename T>
class OneshotSender {
 public:
  OneshotSender() = default;
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }

  // Consumes the sender. Fails, handing the value back, when the receiver is gone.
  std::expected<void, T> send(T value) && {
    auto state = std::move(state_);
    detail::WakerPtr waiter;
    {
      std::lock_guard lock(state->mutex);
      if (state->receiver_gone) return std::unexpected(std::move(value));
      state->value.emplace(std::move(value));
      state->sender_gone = true;
      waiter = std::move(state->waiter);
    }
    if (waiter) waiter->wake();
    return {};
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  template <typename U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

  void drop() {
    if (!state_) return;
    detail::WakerPtr waiter;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
      waiter = std::move(state_->waiter);
    }
    if (waiter) waiter->wake();
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { drop(); }

  // The value, or sender_dropped. A cancelled wait takes nothing.
  Task<std::expected<T, OneshotError>> recv() {
    auto state = state_;
    auto ready = [](const auto& s) { return s.value || s.sender_gone; };
    auto slot = [](auto& s) -> auto& { return s.waiter; };
    co_await detail::park_until(state, ready, slot);
    co_return take(*state);
  }

  // Nothing while the sender may still send.
  std::optional<std::expected<T, OneshotError>> try_recv() {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->value && !state_->sender_gone) return std::nullopt;
    }
    return take(*state_);
  }

 private:
  template <typename U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}

  static std::expected<T, OneshotError> take(detail::OneshotState<T>& state) {
    std::lock_guard lock(state.mutex);
    if (!state.value) return std::unexpected(OneshotError::sender_dropped);
    T value = std::move(*state.value);
    state.value.reset();
    return value;
  }

  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace murv::base
