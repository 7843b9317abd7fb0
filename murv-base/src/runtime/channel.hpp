#pragma once

// Multi-producer, single-consumer channels, bounded and unbounded. A sender learns that the
// receiver is gone: sends then fail and hand the value back, and closed() returns. The receiver
// sees the end of the stream once every sender is gone and the queue is empty.
//
//   auto [tx, rx] = channel<Entry>(64);
//   co_await tx.send(entry);                      // waits while 64 entries are queued
//   while (auto entry = co_await rx.recv()) ...   // nothing once all senders are gone

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

// The receiver is gone; the value comes back.
template <typename T>
struct SendError {
  T value;
};

enum class TrySendFailure { full, closed };
template <typename T>
struct TrySendError {
  TrySendFailure failure;
  T value;
};

enum class TryRecvError { empty, disconnected };

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_closed = false;
  WakerPtr receiver_waiter;
  std::vector<WakerPtr> closed_waiters;
  std::optional<Semaphore> capacity;  // bounded channels only

  void wake_receiver_locked(std::vector<WakerPtr>& out) {
    if (receiver_waiter) out.push_back(std::move(receiver_waiter));
  }
};

inline void wake_all(std::vector<WakerPtr>& wakers) {
  for (auto& waker : wakers) waker->wake();
}

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Waits for room in a bounded channel. Fails when the receiver is gone.
  Task<std::expected<void, SendError<T>>> send(T value) {
    auto state = state_;
    if (state->capacity) {
      auto permit = co_await state->capacity->acquire(1);
      if (!permit) co_return std::unexpected(SendError<T>{std::move(value)});
      permit->forget();  // the slot is given back when the receiver takes the value
    }
    std::vector<detail::WakerPtr> wake;
    {
      std::lock_guard lock(state->mutex);
      if (state->receiver_closed) co_return std::unexpected(SendError<T>{std::move(value)});
      state->queue.push_back(std::move(value));
      state->wake_receiver_locked(wake);
    }
    detail::wake_all(wake);
    co_return std::expected<void, SendError<T>>();
  }

  std::expected<void, TrySendError<T>> try_send(T value) {
    if (state_->capacity) {
      auto permit = state_->capacity->try_acquire(1);
      if (!permit) {
        auto failure = permit.error() == TryAcquireError::closed ? TrySendFailure::closed
                                                                 : TrySendFailure::full;
        return std::unexpected(TrySendError<T>{failure, std::move(value)});
      }
      permit->forget();
    }
    std::vector<detail::WakerPtr> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_closed) {
        return std::unexpected(TrySendError<T>{TrySendFailure::closed, std::move(value)});
      }
      state_->queue.push_back(std::move(value));
      state_->wake_receiver_locked(wake);
    }
    detail::wake_all(wake);
    return {};
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_closed;
  }

  // Returns once the receiver is closed or gone.
  Task<void> closed() {
    auto state = state_;
    auto ready = [](const auto& s) { return s.receiver_closed; };
    auto slot = [](auto& s) -> auto& { return s.closed_waiters; };
    co_await detail::park_until(state, ready, slot);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    std::vector<detail::WakerPtr> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->wake_receiver_locked(wake);
    }
    detail::wake_all(wake);
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The next value; nothing once the channel is closed (or every sender gone) and drained.
  // A cancelled wait takes nothing.
  Task<std::optional<T>> recv() {
    auto state = state_;
    for (;;) {
      if (auto value = take(*state)) co_return value;
      {
        std::lock_guard lock(state->mutex);
        if (state->queue.empty() && (state->senders == 0 || state->receiver_closed)) {
          co_return std::nullopt;
        }
      }
      auto ready = [](const auto& s) { return !s.queue.empty() || s.senders == 0 || s.receiver_closed; };
      auto slot = [](auto& s) -> auto& { return s.receiver_waiter; };
      co_await detail::park_until(state, ready, slot);
    }
  }

  std::expected<T, TryRecvError> try_recv() {
    if (auto value = take(*state_)) return std::move(*value);
    std::lock_guard lock(state_->mutex);
    bool ended = state_->senders == 0 || state_->receiver_closed;
    return std::unexpected(ended ? TryRecvError::disconnected : TryRecvError::empty);
  }

  // Refuses further sends; values already queued can still be received.
  void close() {
    std::vector<detail::WakerPtr> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_closed) return;
      state_->receiver_closed = true;
      wake.swap(state_->closed_waiters);
    }
    if (state_->capacity) state_->capacity->close();
    detail::wake_all(wake);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  static std::optional<T> take(detail::ChannelState<T>& state) {
    std::optional<T> value;
    {
      std::lock_guard lock(state.mutex);
      if (state.queue.empty()) return std::nullopt;
      value.emplace(std::move(state.queue.front()));
      state.queue.pop_front();
    }
    if (state.capacity) state.capacity->add_permits(1);
    return value;
  }

  void drop() {
    if (!state_) return;
    close();
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  if (capacity) state->capacity.emplace(*capacity == 0 ? 1 : *capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// At most `capacity` values wait in the channel (at least 1).
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  return make_channel<T>(capacity);
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  return make_channel<T>(std::nullopt);
}

}  // namespace murv::base
