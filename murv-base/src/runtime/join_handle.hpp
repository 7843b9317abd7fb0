#pragma once

// The outcome of a spawned task or blocking job, and the handle to wait for it or cancel it.
// Dropping a JoinHandle detaches the task; it keeps running.

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "murv-base/src/runtime/task.hpp"
#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

// Why a task produced no value: it was cancelled, or it ended with an exception.
struct JoinError {
  std::exception_ptr exception;

  bool cancelled() const;
  // Throws the task's exception again (cancellation as operation_aborted).
  [[noreturn]] void rethrow() const { std::rethrow_exception(exception); }
};

template <typename T>
using JoinResult = std::expected<T, JoinError>;

// The value of a result, or its exception thrown again in the caller.
template <typename T>
T unwrap_join(JoinResult<T>&& result) {
  if (!result) result.error().rethrow();
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

namespace detail {

// Shared between a running task (or job), its handle and a join set.
template <typename T>
class TaskCell {
 public:
  using OnFinish = std::function<void()>;

  void set_cancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }
  void cancel() {
    if (cancel_) cancel_();
  }

  void finish(JoinResult<T> result) {
    WakerPtr waker;
    OnFinish on_finish;
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
      finished_ = true;
      waker = std::move(waker_);
      on_finish = std::move(on_finish_);
    }
    if (waker) waker->wake();
    if (on_finish) on_finish();
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // The result once finished; it can be taken once.
  std::optional<JoinResult<T>> take() {
    std::lock_guard lock(mutex_);
    if (!finished_ || !result_) return std::nullopt;
    std::optional<JoinResult<T>> out = std::move(result_);
    result_.reset();
    return out;
  }

  // Runs `on_finish` when the cell finishes (at once when it already has).
  void on_finish(OnFinish callback) {
    {
      std::lock_guard lock(mutex_);
      if (!finished_) {
        on_finish_ = std::move(callback);
        return;
      }
    }
    callback();
  }

  // Cancelling the waiter only withdraws the waiter (`cancel_target` false), or cancels the
  // target and goes on waiting for its end (`cancel_target` true).
  Task<JoinResult<T>> join(std::shared_ptr<TaskCell> self, bool cancel_target) {
    auto arm = [self](const WakerPtr& waker) {
          std::unique_lock lock(self->mutex_);
          if (self->finished_) {
            lock.unlock();
            waker->wake();
          } else {
            self->waker_ = waker;
          }
        };
    auto withdraw = [self, cancel_target](const WakerPtr& waker) {
          if (cancel_target) {
            self->cancel();
            return false;
          }
          std::lock_guard lock(self->mutex_);
          if (self->waker_ != waker) return false;
          self->waker_.reset();
          return true;
        };
    co_await park(std::move(arm), std::move(withdraw));
    std::lock_guard lock(mutex_);
    if (!result_) std::terminate();  // joined twice
    JoinResult<T> out = std::move(*result_);
    result_.reset();
    co_return out;
  }

 private:
  mutable std::mutex mutex_;
  bool finished_ = false;
  std::optional<JoinResult<T>> result_;
  WakerPtr waker_;
  OnFinish on_finish_;
  std::function<void()> cancel_;
};

}  // namespace detail

template <typename T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskCell<T>> cell) : cell_(std::move(cell)) {}

  // Waits for the task's outcome. Cancelling the waiter leaves the task running.
  // REQUIRES: called at most once.
  Task<JoinResult<T>> join() { return cell_->join(cell_, false); }

  // Waits for the outcome; cancelling the waiter aborts the task and still waits for its end.
  Task<JoinResult<T>> join_to_end() { return cell_->join(cell_, true); }

  // Asks the task to stop at its next suspension point; a queued blocking job is withdrawn,
  // a running one finishes.
  void abort() const { cell_->cancel(); }

  bool is_finished() const { return cell_->finished(); }

  // Runs `callback` on the finishing thread when the task ends (at once if it has ended).
  void on_finish(std::function<void()> callback) const { cell_->on_finish(std::move(callback)); }

  // The outcome without waiting, when the task has finished.
  std::optional<JoinResult<T>> try_join() { return cell_->take(); }

 private:
  std::shared_ptr<detail::TaskCell<T>> cell_;
};

}  // namespace murv::base
