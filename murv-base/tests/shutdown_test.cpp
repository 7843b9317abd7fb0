#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/notify.hpp"
#include "murv-base/src/runtime/runtimes.hpp"
#include "murv-base/src/runtime/spawn.hpp"

// Shutdown runs once per process, so every scenario runs in a fresh child process and reports
// through its exit code and error output.

namespace murv::base {
namespace {

std::vector<std::string>* events = nullptr;

void note(std::string event) { events->push_back(std::move(event)); }

void print_hook(LogLevel level, std::string_view target, std::string_view message) {
  std::fprintf(stderr, "[%s] [%.*s] %.*s\n", std::string(log_level_name(level)).c_str(),
               static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()),
               message.data());
}

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Steps that must finish get limits far beyond their need, so a slow machine cannot trip them;
// the endless ones get short limits, since their outcome does not depend on timing.
const ShutdownLimits kAmpleLimits{std::chrono::seconds(60), std::chrono::seconds(60),
                                  std::chrono::seconds(60)};
ShutdownLimits short_drain() {
  ShutdownLimits limits = kAmpleLimits;
  limits.drain = std::chrono::milliseconds(50);
  return limits;
}
ShutdownLimits short_close() {
  ShutdownLimits limits = kAmpleLimits;
  limits.connections = std::chrono::milliseconds(50);
  return limits;
}

// Checks the recorded events and leaves the child with 0 when they match. An abandoned step's
// own event may come at any time (or not at all), so it is left out of the comparison.
[[noreturn]] void finish(const std::vector<std::string>& expected, std::string unordered = "") {
  std::vector<std::string> seen;
  for (const auto& e : *events) {
    if (unordered.empty() || e != unordered) seen.push_back(e);
  }
  bool same = seen == expected;
  for (const auto& e : *events) std::fprintf(stderr, "event: %s\n", e.c_str());
  std::fflush(stderr);
  std::_Exit(same ? 0 : 1);
}

void install_recording_hooks(bool endless_drain, bool endless_close) {
  events = new std::vector<std::string>();
  set_log_hook(print_hook);
  set_shutdown_drain([endless_drain]() -> Task<void> {
    return [](bool endless) -> Task<void> {
      note("drain on " + thread_name().substr(0, 10));
      if (endless) {
        Notify never;
        co_await never.notified();
      }
    }(endless_drain);
  });
  set_connection_closer([endless_close](const std::function<void(Task<void>)>& run_bounded) {
    note("connections locked");
    run_bounded([](bool endless) -> Task<void> {
      note("closing connections");
      if (endless) {
        Notify never;
        co_await never.notified();
      }
    }(endless_close));
    note("connections unlocked");
  });
  set_service_child_reaper([] { note("reap children"); });
}

const std::vector<std::string> kNormalOrder = {"drain on murv-main-", "connections locked",
                                               "closing connections", "connections unlocked",
                                               "reap children"};

struct ShutdownCase {
  const char* name;
  void (*scenario)();
  const char* stderr_pattern;
};

void without_any_runtime() {
  install_recording_hooks(false, false);
  shutdown_runtime(kAmpleLimits);
  finish(kNormalOrder);
}

void twice() {
  install_recording_hooks(false, false);
  shutdown_runtime(kAmpleLimits);
  shutdown_runtime(kAmpleLimits);
  finish(kNormalOrder);
}

void endless_drain() {
  install_recording_hooks(true, false);
  shutdown_runtime(short_drain());
  finish({kNormalOrder.begin() + 1, kNormalOrder.end()}, kNormalOrder[0]);
}

void endless_close() {
  install_recording_hooks(false, true);
  shutdown_runtime(short_close());
  finish({"drain on murv-main-", "connections locked", "connections unlocked", "reap children"},
         "closing connections");
}

void both_runtimes_with_tasks_left() {
  install_recording_hooks(false, false);
  std::string net_thread = block_on(net_runtime_handle(), []() -> Task<std::string> {
    co_return thread_name();
  }());
  note(net_thread.substr(0, 9));
  // A task still parked on each runtime is dropped by the shutdown, not waited for.
  static Notify never;
  spawn_on(main_runtime_handle(), never.notified());
  spawn_on(net_runtime_handle(), never.notified());
  shutdown_runtime(kAmpleLimits);
  std::vector<std::string> expected = {"murv-net-"};
  expected.insert(expected.end(), kNormalOrder.begin(), kNormalOrder.end());
  finish(expected);
}

void from_a_worker_thread() {
  install_recording_hooks(false, false);
  RuntimeHandle main = main_runtime_handle();
  // The caller is a worker: the drain must still get a worker to run on.
  RuntimeOptions options;
  options.worker_threads = 1;
  options.thread_name_prefix = "caller-";
  Runtime caller(options);
  block_on(caller.handle(), [](RuntimeHandle) -> Task<void> {
    shutdown_runtime(kAmpleLimits);
    co_return;
  }(main));
  std::vector<std::string> expected = kNormalOrder;
  expected[0] = "drain on caller-1";  // the stand-in for the blocked caller ran it
  finish(expected);
}

TEST(ShutdownRuntime, RunsItsStepsInOrderOncePerProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<ShutdownCase> cases = {
      {"creates the main runtime when none exists", without_any_runtime, ""},
      {"a second call only warns", twice, "\\[Warn\\] \\[murv\\] Shutdown was already called"},
      {"an endless drain is abandoned with a warning", endless_drain,
       "\\[Warn\\] \\[murv\\] Timed out draining during shutdown; in-flight edits or writes may be "
       "incomplete"},
      {"an endless connection close is abandoned with a warning", endless_close,
       "\\[Warn\\] \\[murv_transport::connection\\] Timed out closing connections during "
       "shutdown; peers may log outstanding streams as transport errors"},
      {"both runtimes stop with tasks still parked", both_runtimes_with_tasks_left, ""},
      {"called on a worker thread", from_a_worker_thread, ""},
  };
  for (const ShutdownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.scenario(), ::testing::ExitedWithCode(0), c.stderr_pattern);
  }
}

}  // namespace
}  // namespace murv::base
