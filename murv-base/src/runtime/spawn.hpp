#pragma once

// Starting work on a runtime and waiting for it.
//
//   JoinHandle<int> h = spawn(compute());            // on the current (or main) runtime
//   int v = unwrap_join(co_await h.join());
//   auto bytes = co_await run_blocking([&] { return read_all(fd); });
//   int w = block_on(compute());                      // from a plain thread only

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "murv-base/src/runtime/context.hpp"
#include "murv-base/src/runtime/fatal.hpp"
#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/runtimes.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

namespace detail {

template <typename T>
JoinResult<T> join_result(std::exception_ptr error, auto&&... value) {
  if (error) return std::unexpected(JoinError{error});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return JoinResult<T>(std::in_place, std::forward<decltype(value)>(value)...);
  }
}

// Cancellation of a spawned task: emitted on the task's own strand, never concurrently with it.
struct TaskCancel {
  Executor executor;
  boost::asio::cancellation_signal signal;
};

}  // namespace detail

// Starts `task` on `runtime` with `context` in MURV_CONTEXT for its whole life.
template <typename T>
JoinHandle<T> spawn_on(const RuntimeHandle& runtime, Task<T> task,
                       ContextHandle context = try_current_context_handle()) {
  auto cell = std::make_shared<detail::TaskCell<T>>();
  auto cancel = std::make_shared<detail::TaskCancel>();
  cancel->executor = runtime.executor(std::move(context));
  cell->set_cancel([cancel] {
    boost::asio::post(cancel->executor,
                      [cancel] { cancel->signal.emit(boost::asio::cancellation_type::terminal); });
  });
  auto on_done = [cell](std::exception_ptr error, auto&&... value) {
    cell->finish(detail::join_result<T>(error, std::forward<decltype(value)>(value)...));
  };
  // Started from a handler on the task's own strand: the spawner never runs the task's first
  // steps inline, and an abort posted later to the same strand finds the task started.
  boost::asio::post(cancel->executor, [cancel, task = std::move(task),
                                       on_done = std::move(on_done)]() mutable {
    boost::asio::co_spawn(cancel->executor, std::move(task),
                          boost::asio::bind_cancellation_slot(cancel->signal.slot(), std::move(on_done)));
  });
  return JoinHandle<T>(std::move(cell));
}

// Starts `task` on the runtime the caller runs on (the main runtime outside every runtime),
// carrying the caller's context.
template <typename T>
JoinHandle<T> spawn(Task<T> task) {
  return spawn_on(runtime_handle(), std::move(task));
}

// Runs `task` to its end on `runtime` and returns its value (rethrowing its exception).
// For plain threads: calling it on a worker thread stops the program, since it would stall
// the worker (use block_in_place around it).
template <typename T>
T block_on(const RuntimeHandle& runtime, Task<T> task) {
  if (on_runtime_worker_thread()) {
    fatal_stop("block_on cannot wait on a runtime worker thread; wrap it in block_in_place");
  }
  std::promise<JoinResult<T>> promise;
  auto future = promise.get_future();
  boost::asio::co_spawn(runtime.executor(), std::move(task),
                        [&promise](std::exception_ptr error, auto&&... value) {
                          promise.set_value(detail::join_result<T>(
                              error, std::forward<decltype(value)>(value)...));
                        });
  return unwrap_join(future.get());
}

template <typename T>
T block_on(Task<T> task) {
  return block_on(runtime_handle(), std::move(task));
}

// Runs `f` on a blocking thread of the caller's runtime (the main runtime outside every
// runtime), with the caller's context installed there. Starts at once; the handle waits for
// the result. A job withdrawn before it started reports cancellation.
template <typename F>
auto spawn_blocking_on(const RuntimeHandle& runtime, F f)
    -> JoinHandle<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto cell = std::make_shared<detail::TaskCell<R>>();
  ContextHandle context = try_current_context_handle();
  auto ticket = runtime.core().blocking().submit(
      [cell, context = std::move(context), f = std::move(f)]() mutable {
        std::optional<ContextScope> scope;
        if (context) scope.emplace(context);
        try {
          if constexpr (std::is_void_v<R>) {
            f();
            cell->finish({});
          } else {
            cell->finish(JoinResult<R>(std::in_place, f()));
          }
        } catch (...) {
          cell->finish(std::unexpected(JoinError{std::current_exception()}));
        }
      });
  auto withdrawn = [](detail::TaskCell<R>& cell) {
    cell.finish(std::unexpected(JoinError{std::make_exception_ptr(
        boost::system::system_error(boost::asio::error::operation_aborted))}));
  };
  std::weak_ptr<detail::TaskCell<R>> weak_cell = cell;
  cell->set_cancel([ticket, weak_cell, withdrawn] {
    if (!ticket->withdraw()) return;
    if (auto cell = weak_cell.lock()) withdrawn(*cell);
  });
  // A pool that is shutting down refuses the job.
  if (ticket->was_withdrawn()) withdrawn(*cell);
  return JoinHandle<R>(std::move(cell));
}

template <typename F>
auto spawn_blocking(F f) {
  return spawn_blocking_on(runtime_handle(), std::move(f));
}

// The same job hand-over under the name the call frame and the service protocol use: every
// blocking job carries the caller's context.
template <typename F>
auto spawn_blocking_in_context(F f) {
  return spawn_blocking(std::move(f));
}

// Runs `f` on a blocking thread and waits for its value. Cancelling the waiting task withdraws
// the job while it is queued; a job that has started is always waited for, so `f` may refer
// to the caller's locals.
template <typename F>
auto run_blocking(F f) -> Task<std::invoke_result_t<F&>> {
  auto handle = spawn_blocking(std::move(f));
  co_return unwrap_join(co_await handle.join_to_end());
}

// Runs `f` on the calling thread. On a worker thread another thread takes over the worker's
// duty for the duration, so the runtime keeps going while `f` blocks.
template <typename F>
auto block_in_place(F f) -> std::invoke_result_t<F&> {
  if (!on_runtime_worker_thread()) return f();
  detail::WorkerStandIn stand_in(*current_runtime_core());
  return f();
}

// Suspends the calling task for `duration`; cancellable.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// Lets other queued work run before the calling task goes on.
Task<void> yield_now();

}  // namespace murv::base

namespace murv::base {

// Runs `task` with `context` in MURV_CONTEXT (on whichever thread it is resumed) and returns its
// result; the caller's own context is back in place afterwards. Wrappers nest.
template <typename T>
Task<T> run_in_context(ContextHandle context, Task<T> task) {
  // Named locals: see the note on co_await operands in waker.hpp.
  Executor executor = runtime_handle().executor(std::move(context));
  auto inner = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_awaitable);
  co_return co_await std::move(inner);
}

}  // namespace murv::base
