#pragma once

// The parking mechanism under every waiting primitive: a coroutine suspends with a Waker that
// any thread may fire exactly once. Cancellation of the waiting coroutine asks the primitive to
// withdraw the waker; only a withdrawn waker completes with operation_aborted (which the
// awaiting coroutine sees as an exception and unwinds), so a grant and a cancellation never
// both take effect.

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "murv-base/src/runtime/task.hpp"

namespace murv::base::detail {

class Waker {
 public:
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

  Waker(Executor executor, Handler handler)
      : executor_(std::move(executor)), handler_(std::move(handler)) {}

  // Resumes the parked coroutine on its own executor. False when it was already fired.
  bool wake(boost::system::error_code ec = {}) {
    std::optional<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      handler.swap(handler_);
    }
    if (!handler) return false;
    boost::asio::post(executor_, [handler = std::move(*handler), ec]() mutable {
      std::move(handler)(ec);
    });
    return true;
  }

 private:
  std::mutex mutex_;
  Executor executor_;
  std::optional<Handler> handler_;
};

using WakerPtr = std::shared_ptr<Waker>;

// Suspends the calling task. `arm(waker)` runs before the task is parked and must store the
// waker where a later event fires it (or fire it at once). `withdraw(waker)` runs when the
// task is cancelled and returns true when it took the waker out before anyone fired it.
// Throws operation_aborted when the wait was withdrawn.
//
// g++ 12 destroys temporaries with non-trivial destructors in a co_await operand at the wrong
// time; build such arguments (lambdas holding shared pointers, handles) as named locals first.
template <typename Arm, typename Withdraw>
Task<void> park(Arm arm, Withdraw withdraw) {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code)>(
      [&arm, &withdraw](auto handler) {
        auto executor = boost::asio::get_associated_executor(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto waker = std::make_shared<Waker>(Executor(executor), Waker::Handler(std::move(handler)));
        if (slot.is_connected()) {
          slot.assign([waker, withdraw](boost::asio::cancellation_type) mutable {
            if (withdraw(waker)) waker->wake(boost::asio::error::operation_aborted);
          });
        }
        arm(waker);
      },
      boost::asio::use_awaitable);
}

inline void hold_waker(WakerPtr& slot, const WakerPtr& waker) { slot = waker; }

template <typename Waiters>
void hold_waker(Waiters& slot, const WakerPtr& waker) {
  slot.push_back(waker);
}

inline bool release_waker(WakerPtr& slot, const WakerPtr& waker) {
  if (slot != waker) return false;
  slot.reset();
  return true;
}

template <typename Waiters>
bool release_waker(Waiters& slot, const WakerPtr& waker) {
  auto it = std::find(slot.begin(), slot.end(), waker);
  if (it == slot.end()) return false;
  slot.erase(it);
  return true;
}

// The common wait of a primitive whose state is guarded by `state->mutex`: returns at once when
// `ready(*state)` holds (tested under the mutex, so it may also take what it found), otherwise
// the waker waits in `slot(*state)` (one WakerPtr or a list of them) until an event fires it.
template <typename State, typename Ready, typename Slot>
Task<void> park_until(std::shared_ptr<State> state, Ready ready, Slot slot) {
  auto arm = [state, ready, slot](const WakerPtr& waker) mutable {
    std::unique_lock lock(state->mutex);
    if (ready(*state)) {
      lock.unlock();
      waker->wake();
      return;
    }
    hold_waker(slot(*state), waker);
  };
  auto withdraw = [state, slot](const WakerPtr& waker) {
    std::lock_guard lock(state->mutex);
    return release_waker(slot(*state), waker);
  };
  co_await park(std::move(arm), std::move(withdraw));
}

}  // namespace murv::base::detail
