#pragma once

// The process's two runtimes (main and network), their one-time slots and cells, and the
// ordered shutdown at the end of the process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "murv-base/src/runtime/once_cell.hpp"
#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-base/src/runtime/thread_budget.hpp"

namespace murv::base {

// Threads of the main runtime are "murv-main-{n}", those of the network runtime "murv-net-{n}".
inline constexpr std::string_view kMainThreadPrefix = "murv-main-";
inline constexpr std::string_view kNetThreadPrefix = "murv-net-";

// Process-wide cells, each set at most once.
OnceCell<std::uint64_t>& max_threads_cell();      // from --max-threads, before any runtime
OnceCell<std::uint64_t>& network_thread_cell();   // from the main runtime's settings

// The inputs of the thread budget as this process sees them.
BudgetInputs process_budget_inputs();

ThreadBudget default_thread_budget();
std::optional<std::uint64_t> positive_count_from_env(std::string_view name);
ThreadBudget apply_max_threads(ThreadBudget budget);

// Builds the runtimes; only the slots call these.
std::unique_ptr<Runtime> build_runtime(const std::optional<RuntimeSettings>& settings);
std::unique_ptr<Runtime> build_net_runtime();

// The main runtime, created on first use with the first caller's settings.
RuntimeHandle main_runtime_handle(const std::optional<RuntimeSettings>& settings = std::nullopt);

// The network runtime, created on first use.
RuntimeHandle net_runtime_handle();

// The runtime the calling thread runs in, else the main runtime (created on first use).
RuntimeHandle runtime_handle();

// Seams for the subsystems that shutdown_runtime drives. Each is registered once at start-up
// by its owner; an unregistered seam is skipped.
struct ShutdownHooks {
  // Finishes the pending work of every open library handle.
  std::function<Task<void>()> drain;
  // Under the connection registry's lock, takes every open connection out and, when there
  // were any, passes their close to `run_bounded`, which waits for it within the time limit.
  std::function<void(const std::function<void(Task<void>)>& run_bounded)> close_connections;
  // Under the service-process list's lock, reaps the children that have exited.
  std::function<void()> reap_service_children;
};
void set_shutdown_drain(std::function<Task<void>()> drain);
void set_connection_closer(
    std::function<void(const std::function<void(Task<void>)>& run_bounded)> closer);
void set_service_child_reaper(std::function<void()> reaper);

struct ShutdownLimits {
  std::chrono::milliseconds drain{10000};
  std::chrono::milliseconds connections{5000};
  std::chrono::milliseconds runtime{10000};  // each runtime
};

// Drains, closes connections, stops both runtimes, returns cached allocator memory and reaps
// exited service children. Runs once per process; later calls only warn.
void shutdown_runtime();
void shutdown_runtime(const ShutdownLimits& limits);

// Runs `task` to its end or until `limit`, from any thread (a worker hands its duty over for
// the wait). False when the limit expired; the task is then cancelled and abandoned.
bool run_with_limit(Task<void> task, std::chrono::milliseconds limit);

}  // namespace murv::base
