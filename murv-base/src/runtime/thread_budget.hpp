#pragma once

// The thread budget shared by the main runtime, the network runtime and the I/O pool, and the
// plan from which build_runtime creates the main runtime. Everything here is pure: the inputs
// (processor count, environment, cells) come in through BudgetInputs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murv-base/src/runtime/env.hpp"

namespace murv::base {

// Ties are broken in this member order.
struct ThreadBudget {
  std::uint64_t worker = 0;
  std::uint64_t blocking = 0;  // the main runtime gets one fewer blocking thread than this
  std::uint64_t network = 0;
  std::uint64_t io_pool = 0;

  std::uint64_t total() const { return worker + blocking + network + io_pool; }
  friend bool operator==(const ThreadBudget&, const ThreadBudget&) = default;
};

struct RuntimeSettings {
  std::optional<std::uint64_t> worker_threads;   // 0 counts as absent
  std::optional<std::uint64_t> network_threads;  // 0 counts as absent
  std::uint64_t max_blocking_threads = 0;        // 0: not given
  std::uint64_t keep_alive_seconds = 10;
};

struct BudgetInputs {
  std::uint64_t processors = 1;
  std::uint64_t io_pool_default = 2;  // io_pool_size()
  std::optional<std::uint64_t> network_cell;
  std::optional<std::uint64_t> max_threads_cell;
  EnvLookup env;
};

// An unsigned decimal with an optional leading "+"; nothing for 0, blanks, signs, other
// characters, an empty text or a value beyond 64 bits.
std::optional<std::uint64_t> parse_positive_count(std::string_view text);

std::optional<std::uint64_t> positive_count_from_env(std::string_view name, const EnvLookup& env);

ThreadBudget default_thread_budget(const BudgetInputs& inputs);

// Scales the budget down to `cap` threads; never raises a pool and never takes one below 2.
ThreadBudget scale_to_cap(ThreadBudget budget, std::uint64_t cap);

// MURV_MAX_THREADS, else the max-threads cell, caps the budget.
ThreadBudget apply_max_threads(ThreadBudget budget, const BudgetInputs& inputs);

inline constexpr std::string_view kRuntimeLogTarget = "murv_base::runtime";

// What build_runtime creates the main runtime with.
struct RuntimePlan {
  ThreadBudget budget;
  std::uint64_t max_blocking_threads = 2;
  std::chrono::seconds keep_alive{10};
  std::uint64_t io_pool_cell = 1;                   // value for the I/O pool cell
  std::optional<std::uint64_t> network_cell;        // value for the network-thread cell
  std::vector<std::string> retired_warnings;        // Warn records to log, in order
};

RuntimePlan plan_runtime(const std::optional<RuntimeSettings>& settings, BudgetInputs inputs);

// The network runtime's worker count.
std::uint64_t plan_net_runtime(const BudgetInputs& inputs);

}  // namespace murv::base
