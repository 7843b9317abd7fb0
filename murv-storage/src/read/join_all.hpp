#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::storage {

// Waits for every task of `set`, handing each outcome to `on_outcome` in the order they end.
// When the waiting task is cancelled (or `pending` holds an exception of the caller's), every
// task still running is asked to stop and is still waited for before the exception goes on:
// tasks that write into memory of the caller never outlive the wait.
template <class T, class OnOutcome>
base::Task<void> join_all(base::JoinSet<T>& set, OnOutcome on_outcome, std::exception_ptr pending = nullptr) {
  if (!pending) {
    try {
      for (;;) {
        auto next = co_await set.join_next();
        if (!next) co_return;
        on_outcome(std::move(*next));
      }
    } catch (...) {
      pending = std::current_exception();
    }
  }
  set.abort_all();
  co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
  for (;;) {
    auto next = co_await set.join_next();
    if (!next) break;
  }
  std::rethrow_exception(pending);
}

}  // namespace murv::storage
