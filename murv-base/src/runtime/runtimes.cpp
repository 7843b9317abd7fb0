#include "murv-base/src/runtime/runtimes.hpp"

#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <mimalloc.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/platform/processor_count.hpp"
#include "murv-base/src/runtime/fatal.hpp"
#include "murv-base/src/runtime/io_pool.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/src/platform/thread_name.hpp"

namespace murv::base {

namespace {

struct RuntimeSlot {
  std::once_flag once;
  RuntimeHandle handle;  // stays for the life of the process
  std::atomic<Runtime*> owned{nullptr};

  template <typename Build>
  RuntimeHandle get_or_create(Build&& build) {
    std::call_once(once, [&] {
      std::unique_ptr<Runtime> runtime = build();
      handle = runtime->handle();
      owned.store(runtime.release(), std::memory_order_release);
    });
    return handle;
  }

  std::unique_ptr<Runtime> take() {
    return std::unique_ptr<Runtime>(owned.exchange(nullptr, std::memory_order_acq_rel));
  }
};

// Process-wide objects are never destroyed: threads may still use them during exit.
RuntimeSlot& main_slot() {
  static auto* slot = new RuntimeSlot();
  return *slot;
}
RuntimeSlot& net_slot() {
  static auto* slot = new RuntimeSlot();
  return *slot;
}
std::shared_ptr<std::atomic<std::uint64_t>> main_counter() {
  static auto* counter = new std::shared_ptr<std::atomic<std::uint64_t>>(
      std::make_shared<std::atomic<std::uint64_t>>(0));
  return *counter;
}
std::shared_ptr<std::atomic<std::uint64_t>> net_counter() {
  static auto* counter = new std::shared_ptr<std::atomic<std::uint64_t>>(
      std::make_shared<std::atomic<std::uint64_t>>(0));
  return *counter;
}

struct HookTable {
  std::mutex mutex;
  ShutdownHooks hooks;
};
HookTable& hook_table() {
  static auto* table = new HookTable();
  return *table;
}
ShutdownHooks current_hooks() {
  std::lock_guard lock(hook_table().mutex);
  return hook_table().hooks;
}

std::atomic<bool> g_shutdown_started{false};

}  // namespace

OnceCell<std::uint64_t>& max_threads_cell() {
  static auto* cell = new OnceCell<std::uint64_t>();
  return *cell;
}

OnceCell<std::uint64_t>& network_thread_cell() {
  static auto* cell = new OnceCell<std::uint64_t>();
  return *cell;
}

BudgetInputs process_budget_inputs() {
  BudgetInputs inputs;
  inputs.processors = platform::processor_count();
  inputs.io_pool_default = io_pool_size();
  inputs.network_cell = network_thread_cell().value();
  inputs.max_threads_cell = max_threads_cell().value();
  inputs.env = process_env;
  return inputs;
}

ThreadBudget default_thread_budget() { return default_thread_budget(process_budget_inputs()); }

std::optional<std::uint64_t> positive_count_from_env(std::string_view name) {
  return positive_count_from_env(name, process_env);
}

ThreadBudget apply_max_threads(ThreadBudget budget) {
  return apply_max_threads(budget, process_budget_inputs());
}

std::unique_ptr<Runtime> build_runtime(const std::optional<RuntimeSettings>& settings) {
  if (settings && settings->network_threads && *settings->network_threads != 0) {
    network_thread_cell().set(*settings->network_threads);
  }
  RuntimePlan plan = plan_runtime(settings, process_budget_inputs());
  for (const std::string& warning : plan.retired_warnings) {
    MURV_LOG_WARN(kRuntimeLogTarget, "{}", warning);
  }
  io_pool_size_cell().set(plan.io_pool_cell);
  RuntimeOptions options;
  options.worker_threads = plan.budget.worker;
  options.max_blocking_threads = plan.max_blocking_threads;
  options.keep_alive = plan.keep_alive;
  options.thread_name_prefix = std::string(kMainThreadPrefix);
  options.name_counter = main_counter();
  return std::make_unique<Runtime>(options, "Failed to create runtime");
}

std::unique_ptr<Runtime> build_net_runtime() {
  RuntimeOptions options;
  options.worker_threads = plan_net_runtime(process_budget_inputs());
  options.max_blocking_threads = 1;
  options.keep_alive = std::chrono::seconds(10);
  options.thread_name_prefix = std::string(kNetThreadPrefix);
  options.name_counter = net_counter();
  return std::make_unique<Runtime>(options, "Failed to create net runtime");
}

RuntimeHandle main_runtime_handle(const std::optional<RuntimeSettings>& settings) {
  return main_slot().get_or_create([&] { return build_runtime(settings); });
}

RuntimeHandle net_runtime_handle() {
  return net_slot().get_or_create([] { return build_net_runtime(); });
}

RuntimeHandle runtime_handle() {
  if (RuntimeCore* core = current_runtime_core()) return RuntimeHandle(core->shared_from_this());
  return main_runtime_handle();
}

void set_shutdown_drain(std::function<Task<void>()> drain) {
  std::lock_guard lock(hook_table().mutex);
  hook_table().hooks.drain = std::move(drain);
}

void set_connection_closer(
    std::function<void(const std::function<void(Task<void>)>& run_bounded)> closer) {
  std::lock_guard lock(hook_table().mutex);
  hook_table().hooks.close_connections = std::move(closer);
}

void set_service_child_reaper(std::function<void()> reaper) {
  std::lock_guard lock(hook_table().mutex);
  hook_table().hooks.reap_service_children = std::move(reaper);
}

namespace {

bool wait_with_limit(const RuntimeHandle& runtime, Task<void> task,
                     std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  JoinHandle<void> handle = spawn_on(runtime, std::move(task), ContextHandle{});
  // The promise is shared with the task's end, which may come after we stop waiting.
  handle.on_finish([done] { done->set_value(); });
  if (finished.wait_for(limit) == std::future_status::ready) return true;
  handle.abort();
  return false;
}

}  // namespace

bool run_with_limit(Task<void> task, std::chrono::milliseconds limit) {
  if (on_runtime_worker_thread()) {
    RuntimeHandle current = runtime_handle();
    return block_in_place([&] { return wait_with_limit(current, std::move(task), limit); });
  }
  return wait_with_limit(main_runtime_handle(), std::move(task), limit);
}

namespace {

Task<void> nothing_to_drain() { co_return; }

void shut_down_runtimes(std::chrono::milliseconds limit) {
  std::unique_ptr<Runtime> main = main_slot().take();
  std::unique_ptr<Runtime> net = net_slot().take();
  if (!main && !net) return;
  std::exception_ptr failure;
  std::thread thread;
  try {
    thread = std::thread([&] {
      platform::set_current_thread_name("murv-shutdown");
      try {
        if (main) main->shutdown(limit);
        if (net) net->shutdown(limit);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error& e) {
    fatal_stop(fmt::format("Failed to spawn runtime shutdown thread: {}", e.what()));
  }
  thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void shutdown_runtime() { shutdown_runtime(ShutdownLimits{}); }

void shutdown_runtime(const ShutdownLimits& limits) {
  bool expected = false;
  if (!g_shutdown_started.compare_exchange_strong(expected, true)) {
    MURV_LOG_WARN("murv", "Shutdown was already called");
    return;
  }
  ShutdownHooks hooks = current_hooks();

  Task<void> drain = hooks.drain ? hooks.drain() : nothing_to_drain();
  if (!run_with_limit(std::move(drain), limits.drain)) {
    MURV_LOG_WARN("murv",
                  "Timed out draining during shutdown; in-flight edits or writes may be incomplete");
  }

  if (hooks.close_connections) {
    hooks.close_connections([&](Task<void> close) {
      if (!run_with_limit(std::move(close), limits.connections)) {
        MURV_LOG_WARN("murv_transport::connection",
                      "Timed out closing connections during shutdown; peers may log outstanding "
                      "streams as transport errors");
      }
    });
  }

  shut_down_runtimes(limits.runtime);

  mi_collect(true);

  if (hooks.reap_service_children) hooks.reap_service_children();
}

}  // namespace murv::base
