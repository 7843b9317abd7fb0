#include "murv-base/src/runtime/thread_budget.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace murv::base {

void PrintTo(const ThreadBudget& b, std::ostream* os) {
  *os << "(" << b.worker << ", " << b.blocking << ", " << b.network << ", " << b.io_pool << ")";
}

namespace {

using Env = std::map<std::string, std::string>;

struct BudgetCase {
  const char* name;
  std::uint64_t processors;
  std::uint64_t io_default;
  Env env;
  std::optional<std::uint64_t> max_threads_cell;
  std::optional<RuntimeSettings> settings;
  ThreadBudget expected;
  std::uint64_t expected_blocking_threads;
  std::vector<std::string> expected_warnings;
};

RuntimeSettings service_settings() {
  RuntimeSettings s;
  s.worker_threads = 2;
  s.max_blocking_threads = 2;
  s.keep_alive_seconds = 10;
  return s;
}

RuntimeSettings blocking_settings(std::uint64_t max_blocking) {
  RuntimeSettings s;
  s.max_blocking_threads = max_blocking;
  return s;
}

RuntimeSettings network_settings(std::uint64_t network) {
  RuntimeSettings s;
  s.network_threads = network;
  return s;
}

std::string retired(const char* name) {
  return std::string(name) + ": is no longer used, size the runtime with MURV_MAX_THREADS";
}

TEST(ThreadBudget, PlansTheMainRuntimeFromProcessorsEnvironmentCellsAndSettings) {
  const std::vector<BudgetCase> cases = {
      {"one processor", 1, 2, {}, {}, {}, {2, 3, 2, 2}, 2, {}},
      {"four processors", 4, 8, {}, {}, {}, {4, 3, 2, 8}, 2, {}},
      {"io default below three", 8, 1, {}, {}, {}, {8, 3, 2, 2}, 2, {}},
      {"net threads zero", 8, 16, {{"MURV_NET_THREADS", "0"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"net threads negative", 8, 16, {{"MURV_NET_THREADS", "-3"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"net threads leading blank", 8, 16, {{"MURV_NET_THREADS", " 4"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"net threads trailing letter", 8, 16, {{"MURV_NET_THREADS", "4x"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"net threads beyond 64 bits", 8, 16, {{"MURV_NET_THREADS", "18446744073709551616"}}, {}, {},
       {8, 3, 2, 16}, 2, {}},
      {"net threads lone plus", 8, 16, {{"MURV_NET_THREADS", "+"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"net threads empty", 8, 16, {{"MURV_NET_THREADS", ""}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"net threads plus four", 8, 16, {{"MURV_NET_THREADS", "+4"}}, {}, {}, {8, 3, 4, 16}, 2, {}},
      {"net threads largest u64", 8, 16, {{"MURV_NET_THREADS", "18446744073709551615"}}, {}, {},
       {8, 3, 18446744073709551615ull, 16}, 2, {}},
      {"settings network count", 8, 16, {}, {}, network_settings(5), {8, 3, 5, 16}, 2, {}},
      {"env network beats settings", 8, 16, {{"MURV_NET_THREADS", "6"}}, {}, network_settings(5),
       {8, 3, 6, 16}, 2, {}},
      {"cap equal to total", 8, 16, {{"MURV_MAX_THREADS", "29"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"cap above total", 8, 16, {{"MURV_MAX_THREADS", "500"}}, {}, {}, {8, 3, 2, 16}, 2, {}},
      {"cap one exceeds itself", 8, 16, {{"MURV_MAX_THREADS", "1"}}, {}, {}, {2, 2, 2, 2}, 1, {}},
      {"cap 10", 8, 16, {{"MURV_MAX_THREADS", "10"}}, {}, {}, {2, 2, 2, 4}, 1, {}},
      {"cap 20", 8, 16, {{"MURV_MAX_THREADS", "20"}}, {}, {}, {5, 2, 2, 11}, 1, {}},
      {"cap 28", 8, 16, {{"MURV_MAX_THREADS", "28"}}, {}, {}, {7, 3, 3, 15}, 2, {}},
      {"cap from the cell", 8, 16, {}, 10, {}, {2, 2, 2, 4}, 1, {}},
      {"env cap beats the cell", 8, 16, {{"MURV_MAX_THREADS", "20"}}, 10, {}, {5, 2, 2, 11}, 1, {}},
      {"invalid env cap lets the cell apply", 8, 16, {{"MURV_MAX_THREADS", "ten"}}, 10, {},
       {2, 2, 2, 4}, 1, {}},
      {"zero cell is no cap", 8, 16, {}, 0, {}, {8, 3, 2, 16}, 2, {}},
      {"service settings", 8, 16, {}, {}, service_settings(), {2, 3, 2, 16}, 2, {}},
      {"one blocking thread", 8, 16, {}, {}, blocking_settings(1), {8, 2, 2, 16}, 1, {}},
      {"five blocking threads", 8, 16, {}, {}, blocking_settings(5), {8, 6, 2, 16}, 5, {}},
      {"zero worker setting is absent", 4, 8, {}, {}, [] {
         RuntimeSettings s;
         s.worker_threads = 0;
         return s;
       }(),
       {4, 3, 2, 8}, 2, {}},
      {"empty retired variable warns", 4, 8, {{"MURV_WORKER_THREADS", ""}}, {}, {}, {4, 3, 2, 8}, 2,
       {retired("MURV_WORKER_THREADS")}},
      {"all retired variables warn in order", 4, 8,
       {{"MURV_COMPUTE_THREADS", "1"}, {"MURV_WORKER_THREADS", "64"}, {"MURV_BLOCKING_THREADS", "9"}},
       {}, {}, {4, 3, 2, 8}, 2,
       {retired("MURV_WORKER_THREADS"), retired("MURV_BLOCKING_THREADS"),
        retired("MURV_COMPUTE_THREADS")}},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetInputs inputs;
    inputs.processors = c.processors;
    inputs.io_pool_default = c.io_default;
    inputs.max_threads_cell = c.max_threads_cell;
    inputs.env = [env = c.env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    RuntimePlan plan = plan_runtime(c.settings, inputs);
    EXPECT_EQ(plan.budget, c.expected);
    EXPECT_EQ(plan.max_blocking_threads, c.expected_blocking_threads);
    EXPECT_EQ(plan.retired_warnings, c.expected_warnings);
    EXPECT_EQ(plan.io_pool_cell, c.expected.io_pool);
  }
}

}  // namespace
}  // namespace murv::base
