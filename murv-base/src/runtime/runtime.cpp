#include "murv-base/src/runtime/runtime.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "murv-base/src/runtime/context_executor.hpp"
#include "murv-base/src/runtime/fatal.hpp"
#include "murv-base/src/platform/thread_name.hpp"

namespace murv::base {

namespace {
thread_local RuntimeCore* t_core = nullptr;
thread_local bool t_worker = false;

BlockingPool::Options pool_options(const RuntimeOptions& options, RuntimeCore* core) {
  BlockingPool::Options pool;
  pool.max_threads = options.max_blocking_threads;
  pool.keep_alive = options.keep_alive;
  pool.on_thread_start = [core] { core->enter_thread(false, core->next_thread_number()); };
  return pool;
}
}  // namespace

RuntimeCore* current_runtime_core() { return t_core; }
bool on_runtime_worker_thread() { return t_core != nullptr && t_worker; }

detail::WorkerStandIn::WorkerStandIn(RuntimeCore& core)
    : done_(std::make_shared<std::atomic<bool>>(false)) {
  t_worker = false;
  try {
    thread_ = std::thread([core = core.shared_from_this(), done = done_,
                           number = core.next_thread_number()] {
      core->enter_thread(true, number);
      // Polls the flag between handlers; a short wait keeps the hand-back quick.
      while (!done->load(std::memory_order_acquire) && !core->io().stopped()) {
        core->io().run_one_for(std::chrono::milliseconds(5));
      }
    });
  } catch (const std::system_error& e) {
    fatal_stop(fmt::format("Failed to spawn block_in_place thread: {}", e.what()));
  }
}

detail::WorkerStandIn::~WorkerStandIn() {
  done_->store(true, std::memory_order_release);
  thread_.join();
  t_worker = true;
}

RuntimeCore::RuntimeCore(const RuntimeOptions& options)
    : prefix_(options.thread_name_prefix),
      counter_(options.name_counter ? options.name_counter
                                    : std::make_shared<std::atomic<std::uint64_t>>(0)),
      io_(),
      blocking_(pool_options(options, this)) {}

Executor RuntimeCore::task_executor(ContextHandle context) {
  return Executor(ContextExecutor(boost::asio::make_strand(io_.get_executor()), std::move(context)));
}

std::uint64_t RuntimeCore::next_thread_number() {
  return counter_->fetch_add(1, std::memory_order_relaxed);
}

void RuntimeCore::enter_thread(bool worker, std::uint64_t number) {
  platform::set_current_thread_name(fmt::format("{}{}", prefix_, number));
  t_core = this;
  t_worker = worker;
}

void RuntimeCore::drop_pending_work() { io_.drop_pending(); }

struct Runtime::Exits {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
};

Runtime::Runtime(const RuntimeOptions& options, std::string_view failure_message)
    : core_(std::make_shared<RuntimeCore>(options)), exits_(std::make_shared<Exits>()) {
  std::size_t count = options.worker_threads == 0 ? 1 : options.worker_threads;
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::lock_guard lock(exits_->mutex);
      ++exits_->running;
    }
    try {
      // Numbers are taken here, in order, so workers are 0 … n-1.
      workers_.emplace_back([core = core_, exits = exits_, number = core_->next_thread_number()] {
        core->enter_thread(true, number);
        {
          auto guard = boost::asio::make_work_guard(core->io());
          // Ends when shutdown stops the context; the guard is reset only by stop().
          core->io().run();
        }
        std::lock_guard lock(exits->mutex);
        --exits->running;
        exits->changed.notify_all();
      });
    } catch (const std::system_error& e) {
      fatal_stop(fmt::format("{}: {}", failure_message, e.what()));
    }
  }
}

Runtime::~Runtime() { shutdown(std::chrono::milliseconds::max()); }

bool Runtime::shutdown(std::chrono::milliseconds limit) {
  if (shut_down_) return true;
  shut_down_ = true;
  auto deadline = limit == std::chrono::milliseconds::max()
                      ? std::chrono::steady_clock::time_point::max()
                      : std::chrono::steady_clock::now() + limit;
  core_->io().stop();
  bool workers_done;
  {
    std::unique_lock lock(exits_->mutex);
    auto done = [&] { return exits_->running == 0; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      exits_->changed.wait(lock, done);
      workers_done = true;
    } else {
      workers_done = exits_->changed.wait_until(lock, deadline, done);
    }
  }
  for (auto& worker : workers_) {
    if (workers_done) {
      worker.join();
    } else {
      worker.detach();  // still inside a handler; it holds its own reference to the core
    }
  }
  workers_.clear();
  // Tasks still queued are dropped here, on the shutting-down thread, not run.
  if (workers_done) core_->drop_pending_work();
  auto left = deadline == std::chrono::steady_clock::time_point::max()
                  ? std::chrono::milliseconds::max()
                  : std::max(std::chrono::milliseconds(0),
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()));
  bool blocking_done = core_->blocking().shutdown(left);
  return workers_done && blocking_done;
}

}  // namespace murv::base
