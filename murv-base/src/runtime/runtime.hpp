#pragma once

// A multi-threaded runtime: worker threads running one io_context, and a blocking pool beside
// them. RuntimeHandle is the shared, copyable way to reach one; Runtime owns the threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "murv-base/src/runtime/blocking_pool.hpp"
#include "murv-base/src/runtime/context.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

struct RuntimeOptions {
  std::size_t worker_threads = 2;
  std::size_t max_blocking_threads = 1;
  std::chrono::milliseconds keep_alive{10000};
  // Threads are named "<prefix><number>"; every thread the runtime starts takes the next number.
  std::string thread_name_prefix = "murv-rt-";
  std::shared_ptr<std::atomic<std::uint64_t>> name_counter;  // a fresh counter when null
};

// The shared part of a runtime; it outlives the runtime's threads.
class RuntimeCore : public std::enable_shared_from_this<RuntimeCore> {
 public:
  explicit RuntimeCore(const RuntimeOptions& options);

  boost::asio::io_context& io() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  // A new strand of this runtime whose handlers run with `context` installed.
  Executor task_executor(ContextHandle context);

  // The number for the next thread this runtime starts.
  std::uint64_t next_thread_number();
  // Names the calling thread "<prefix><number>" and marks it as this runtime's.
  void enter_thread(bool worker, std::uint64_t number);

  // Drops every queued handler (and with it the tasks parked there). Only once no worker runs.
  void drop_pending_work();

 private:
  class Io : public boost::asio::io_context {
   public:
    using boost::asio::io_context::io_context;
    void drop_pending() { shutdown(); }
  };

  std::string prefix_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  Io io_;
  BlockingPool blocking_;
};

class RuntimeHandle {
 public:
  RuntimeHandle() = default;
  explicit RuntimeHandle(std::shared_ptr<RuntimeCore> core) : core_(std::move(core)) {}

  explicit operator bool() const { return core_ != nullptr; }
  RuntimeCore& core() const { return *core_; }
  const std::shared_ptr<RuntimeCore>& shared_core() const { return core_; }

  // An executor for a new task, carrying `context` (by default the caller's).
  Executor executor(ContextHandle context = try_current_context_handle()) const {
    return core_->task_executor(std::move(context));
  }

  friend bool operator==(const RuntimeHandle&, const RuntimeHandle&) = default;

 private:
  std::shared_ptr<RuntimeCore> core_;
};

// Owns the worker threads of a runtime. Failing to start a thread stops the program with
// `failure_message` and the system's error text.
class Runtime {
 public:
  explicit Runtime(const RuntimeOptions& options,
                   std::string_view failure_message = "Failed to create runtime");
  // Shuts down without a limit.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  RuntimeHandle handle() const { return RuntimeHandle(core_); }
  std::size_t worker_threads() const { return workers_.size(); }

  // Stops the workers, drops the tasks still queued and waits up to `limit` for the worker and
  // blocking threads. Returns false when it stopped waiting; the late threads then finish on
  // their own and the shared core stays alive for them. Safe to call more than once.
  bool shutdown(std::chrono::milliseconds limit);

 private:
  struct Exits;
  std::shared_ptr<RuntimeCore> core_;
  std::shared_ptr<Exits> exits_;
  std::vector<std::thread> workers_;
  bool shut_down_ = false;
};

// The runtime the calling thread belongs to (worker or blocking thread), or null.
RuntimeCore* current_runtime_core();
// True on a worker thread, where blocking waits would stall the runtime.
bool on_runtime_worker_thread();

namespace detail {
// While it lives, a helper thread runs the runtime's handlers in place of the calling worker,
// which may then block (block_in_place).
class WorkerStandIn {
 public:
  explicit WorkerStandIn(RuntimeCore& core);
  ~WorkerStandIn();
  WorkerStandIn(const WorkerStandIn&) = delete;
  WorkerStandIn& operator=(const WorkerStandIn&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> done_;
  std::thread thread_;
};
}  // namespace detail

}  // namespace murv::base
