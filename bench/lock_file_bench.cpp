// Taking and releasing an uncontended lock file: the whole asynchronous round trip, and the
// single fail-immediately try that each retry of a waiter costs.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "murv-base/src/fs/lock/lock_file.hpp"
#include "murv-base/src/platform/file_lock.hpp"
#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/spawn.hpp"

namespace {

using namespace murv::base;
namespace fs = std::filesystem;

fs::path make_temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "murv-lock-bench-XXXXXX").string();
  return fs::path(::mkdtemp(pattern.data()));
}

Task<int> lock_and_release(fs::path folder, int rounds) {
  int taken = 0;
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await lock_directory(folder);
    if (guard) ++taken;
  }
  co_return taken;
}

void BM_LockDirectoryRoundTrip(benchmark::State& state) {
  fs::path folder = make_temp_folder();
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1});
  constexpr int kRounds = 100;
  for (auto _ : state) {
    int taken = block_on(runtime.handle(), lock_and_release(folder, kRounds));
    if (taken != kRounds) state.SkipWithError("a lock was refused");
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_LockDirectoryRoundTrip)->UseRealTime();

void BM_TryLockOnOpenFile(benchmark::State& state) {
  fs::path folder = make_temp_folder();
  auto fd = platform::open_lock_file(folder / "lock");
  if (!fd) {
    state.SkipWithError("cannot open the lock file");
    return;
  }
  for (auto _ : state) {
    auto attempt = platform::try_lock_exclusive(*fd);
    benchmark::DoNotOptimize(attempt);
    platform::unlock(*fd);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_TryLockOnOpenFile);

}  // namespace

BENCHMARK_MAIN();
