#include "murv-base/src/runtime/thread_budget.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace murv::base {

std::optional<std::uint64_t> parse_positive_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> positive_count_from_env(std::string_view name, const EnvLookup& env) {
  std::optional<std::string> text = env(name);
  if (!text) return std::nullopt;
  return parse_positive_count(*text);
}

ThreadBudget default_thread_budget(const BudgetInputs& inputs) {
  ThreadBudget budget;
  budget.worker = inputs.processors < 3 ? 2 : inputs.processors;
  budget.blocking = 3;
  budget.network = 2;
  if (auto from_env = positive_count_from_env("MURV_NET_THREADS", inputs.env)) {
    budget.network = *from_env;
  } else if (inputs.network_cell) {
    budget.network = *inputs.network_cell;
  }
  budget.io_pool = inputs.io_pool_default < 3 ? 2 : inputs.io_pool_default;
  return budget;
}

ThreadBudget scale_to_cap(ThreadBudget budget, std::uint64_t cap) {
  const std::uint64_t total = budget.total();
  if (cap >= total) return budget;
  std::array<std::uint64_t*, 4> pools{&budget.worker, &budget.blocking, &budget.network,
                                      &budget.io_pool};
  std::array<std::uint64_t, 4> remainder{};
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < pools.size(); ++i) {
    // 128-bit product: the counts come from the environment and may be large.
    unsigned __int128 product = static_cast<unsigned __int128>(cap) * *pools[i];
    std::uint64_t share = static_cast<std::uint64_t>(product / total);
    remainder[i] = static_cast<std::uint64_t>(product % total);
    *pools[i] = share < 3 ? 2 : share;
    sum += *pools[i];
  }
  // Later pools win ties, hence the >= while scanning forward.
  while (sum > cap) {
    std::size_t pick = pools.size();
    for (std::size_t i = 0; i < pools.size(); ++i) {
      if (*pools[i] > 2 && (pick == pools.size() || *pools[i] >= *pools[pick])) pick = i;
    }
    if (pick == pools.size()) break;  // every pool is at 2: the result stays above the cap
    --*pools[pick];
    --sum;
  }
  while (sum < cap) {
    std::size_t pick = 0;
    for (std::size_t i = 1; i < pools.size(); ++i) {
      if (remainder[i] >= remainder[pick]) pick = i;
    }
    if (remainder[pick] == 0) break;
    ++*pools[pick];
    remainder[pick] = 0;
    ++sum;
  }
  return budget;
}

ThreadBudget apply_max_threads(ThreadBudget budget, const BudgetInputs& inputs) {
  std::optional<std::uint64_t> cap = positive_count_from_env("MURV_MAX_THREADS", inputs.env);
  if (!cap && inputs.max_threads_cell && *inputs.max_threads_cell != 0) {
    cap = inputs.max_threads_cell;
  }
  if (!cap) return budget;
  return scale_to_cap(budget, *cap);
}

RuntimePlan plan_runtime(const std::optional<RuntimeSettings>& settings, BudgetInputs inputs) {
  RuntimePlan plan;
  for (const char* retired : {"MURV_WORKER_THREADS", "MURV_BLOCKING_THREADS", "MURV_COMPUTE_THREADS"}) {
    if (inputs.env(retired)) {
      plan.retired_warnings.push_back(
          fmt::format("{}: is no longer used, size the runtime with MURV_MAX_THREADS", retired));
    }
  }
  if (!settings) {
    plan.budget = default_thread_budget(inputs);
    plan.budget.blocking = 3;
    plan.keep_alive = std::chrono::seconds(10);
  } else {
    if (settings->network_threads && *settings->network_threads != 0) {
      plan.network_cell = *settings->network_threads;
      // The cell keeps its first value; default_thread_budget reads the cell.
      if (!inputs.network_cell) inputs.network_cell = *settings->network_threads;
    }
    plan.budget = default_thread_budget(inputs);
    if (settings->worker_threads && *settings->worker_threads != 0) {
      plan.budget.worker = *settings->worker_threads;
    }
    if (settings->max_blocking_threads != 0) {
      plan.budget.blocking = settings->max_blocking_threads + 1;
    }
    plan.keep_alive = std::chrono::seconds(settings->keep_alive_seconds);
  }
  plan.budget = apply_max_threads(plan.budget, inputs);
  plan.io_pool_cell = plan.budget.io_pool == 0 ? 1 : plan.budget.io_pool;
  plan.max_blocking_threads = std::max<std::uint64_t>(
      plan.budget.blocking > 0 ? plan.budget.blocking - 1 : 0, 1);
  return plan;
}

std::uint64_t plan_net_runtime(const BudgetInputs& inputs) {
  return apply_max_threads(default_thread_budget(inputs), inputs).network;
}

}  // namespace murv::base
