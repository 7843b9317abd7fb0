#pragma once

#include <exception>
#include <string_view>
#include <optional>
#include <utility>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"
#include "murv-storage/src/read/read_error.hpp"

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

// Keeps the first failure among task outcomes: a task that could not finish, or one that
// returned an error. Later outcomes are ignored once one failure is held.
inline void keep_first_error(std::optional<ReadError>& first_error, base::JoinResult<ReadResult<void>> outcome,
                             std::string_view context) {
  if (first_error) return;
  if (!outcome) {
    first_error = task_failed_error<ReadError>(outcome.error(), context);
  } else if (!*outcome) {
    first_error = std::move(outcome->error());
  }
}

}  // namespace murv::storage
