#pragma once

// Runs a task under a time limit. When the limit passes first the task is cancelled and its
// end awaited (so nothing it borrowed is left in use), and the result is empty.

#include <chrono>
#include <optional>
#include <type_traits>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

template <typename T>
using TimeoutResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// The task's value, or nothing when `limit` passed first (for a void task: true when it ended
// in time).
template <typename T>
Task<TimeoutResult<T>> with_timeout(std::chrono::steady_clock::duration limit, Task<T> task) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto expiry = timer.async_wait(boost::asio::use_awaitable);
  auto race = std::move(task) || std::move(expiry);
  auto outcome = co_await std::move(race);
  if constexpr (std::is_void_v<T>) {
    co_return outcome.index() == 0;
  } else {
    if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
    co_return std::nullopt;
  }
}

}  // namespace murv::base
