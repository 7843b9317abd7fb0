// Cost of log statements on the caller's thread, and lines per second through the writer.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/log/log_file.hpp"
#include "murv-base/src/log/log_line.hpp"
#include "murv-base/src/log/log_writer.hpp"

namespace {

using namespace murv::base;
namespace fs = std::filesystem;

fs::path make_temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "murv-log-bench-XXXXXX").string();
  return fs::path(::mkdtemp(pattern.data()));
}

void count_hook(LogLevel, std::string_view, std::string_view message) { benchmark::DoNotOptimize(message.data()); }

// A filtered statement must cost one comparison: no formatting, no argument evaluation.
void BM_FilteredStatement(benchmark::State& state) {
  set_log_hook(&count_hook);
  set_min_log_level(LogLevel::Debug);
  std::string path = "/some/folder/with/a/long/name";
  for (auto _ : state) MURV_LOG_TRACE("murv_base::fs::lock", "looking at {} for the {} time", path, 3);
  set_log_hook(nullptr);
  set_min_log_level(LogLevel::None);
}
BENCHMARK(BM_FilteredStatement);

void BM_PassingStatementToHook(benchmark::State& state) {
  set_log_hook(&count_hook);
  set_min_log_level(LogLevel::Debug);
  std::string path = "/some/folder/with/a/long/name";
  for (auto _ : state) MURV_LOG_INFO("murv_base::fs::lock", "looking at {} for the {} time", path, 3);
  set_log_hook(nullptr);
  set_min_log_level(LogLevel::None);
}
BENCHMARK(BM_PassingStatementToHook);

void BM_FormatLogLine(benchmark::State& state) {
  auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    std::string line = format_log_line(now, "0f8e4b0c-1d2a-4c51-9a57-3f2e0b6d7c11", LogLevel::Info,
                                       "murv_revision::branch::merge", "merged 12 files into main");
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_FormatLogLine);

// Lines per second the writer appends (two unbuffered writes per line).
void BM_WriterLines(benchmark::State& state) {
  fs::path folder = make_temp_folder();
  auto log = make_log_file(folder, "murv", 8, LogClock::system());
  if (!log) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  const std::string line = "[2025-01-31T08:15:02.004Z] [-] [Info] [murv_base::runtime] a line of ordinary length";
  const int64_t batch = state.range(0);
  for (auto _ : state) {
    LogLineQueue queue;
    for (int64_t i = 0; i < batch; ++i) queue.push(line);
    queue.close();
    run_log_writer(queue, *log);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_WriterLines)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
