#pragma once

// The task type of the whole program: a coroutine on the asynchronous runtime.
//
//   Task<int> answer() { co_await sleep_for(1ms); co_return 42; }

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace murv::base {

template <typename T = void>
using Task = boost::asio::awaitable<T>;

// The executor every task runs on: a strand of a runtime with the task's context.
using Executor = boost::asio::any_io_executor;

}  // namespace murv::base
