// Costs of the runtime's primitives: spawning and joining a task, a blocking job round trip,
// uncontended and contended semaphore use, channel throughput, and the per-resume cost of
// installing the task context.

#include <benchmark/benchmark.h>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/mutex.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/sharded_map.hpp"
#include "murv-base/src/runtime/spawn.hpp"

namespace murv::base {
namespace {

RuntimeHandle bench_runtime() {
  static auto* runtime = [] {
    RuntimeOptions options;
    options.worker_threads = 4;
    options.max_blocking_threads = 4;
    options.thread_name_prefix = "murv-bench-";
    return new Runtime(options);
  }();
  return runtime->handle();
}

struct BenchContext : ContextValue {};

void SpawnAndJoin(benchmark::State& state) {
  RuntimeHandle runtime = bench_runtime();
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    block_on(runtime, [](int batch) -> Task<void> {
      JoinSet<int> set;
      for (int i = 0; i < batch; ++i) set.spawn([](int i) -> Task<int> { co_return i; }(i));
      while (auto done = co_await set.join_next()) benchmark::DoNotOptimize(*done);
    }(batch));
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(SpawnAndJoin)->Arg(1)->Arg(64)->UseRealTime();

void BlockingJobRoundTrip(benchmark::State& state) {
  RuntimeHandle runtime = bench_runtime();
  for (auto _ : state) {
    int v = block_on(runtime, run_blocking([] { return 1; }));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BlockingJobRoundTrip)->UseRealTime();

// Each resume of a task with a context installs and restores it; compare with and without.
void ResumesWithContext(benchmark::State& state) {
  RuntimeHandle runtime = bench_runtime();
  ContextHandle context = state.range(0) ? std::make_shared<BenchContext>() : nullptr;
  constexpr int kResumes = 1000;
  for (auto _ : state) {
    auto handle = spawn_on(runtime, []() -> Task<void> {
      for (int i = 0; i < kResumes; ++i) co_await yield_now();
    }(), context);
    block_on(runtime, handle.join());
  }
  state.SetItemsProcessed(state.iterations() * kResumes);
}
BENCHMARK(ResumesWithContext)->Arg(0)->Arg(1)->UseRealTime();

void SemaphoreUncontended(benchmark::State& state) {
  Semaphore sem(1);
  for (auto _ : state) {
    auto permit = sem.try_acquire();
    benchmark::DoNotOptimize(permit);
  }
}
BENCHMARK(SemaphoreUncontended);

void MutexContended(benchmark::State& state) {
  RuntimeHandle runtime = bench_runtime();
  constexpr int kTasks = 8;
  constexpr int kEach = 500;
  for (auto _ : state) {
    AsyncMutex mutex;
    long counter = 0;
    block_on(runtime, [](AsyncMutex& mutex, long& counter) -> Task<void> {
      JoinSet<void> set;
      for (int t = 0; t < kTasks; ++t) {
        set.spawn([](AsyncMutex& mutex, long& counter) -> Task<void> {
          for (int i = 0; i < kEach; ++i) {
            LockGuard guard = co_await mutex.lock();
            ++counter;
          }
        }(mutex, counter));
      }
      while (co_await set.join_next()) {
      }
    }(mutex, counter));
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * kTasks * kEach);
}
BENCHMARK(MutexContended)->UseRealTime();

void ChannelThroughput(benchmark::State& state) {
  RuntimeHandle runtime = bench_runtime();
  const std::size_t capacity = static_cast<std::size_t>(state.range(0));
  constexpr int kValues = 10000;
  for (auto _ : state) {
    auto [tx, rx] = capacity ? channel<int>(capacity) : unbounded_channel<int>();
    auto producer = spawn_on(runtime, [](Sender<int> tx) -> Task<void> {
      for (int i = 0; i < kValues; ++i) co_await tx.send(i);
    }(std::move(tx)));
    long sum = block_on(runtime, [](Receiver<int>& rx) -> Task<long> {
      long sum = 0;
      while (auto v = co_await rx.recv()) sum += *v;
      co_return sum;
    }(rx));
    benchmark::DoNotOptimize(sum);
    block_on(runtime, producer.join());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(ChannelThroughput)->Arg(0)->Arg(16)->UseRealTime();

void ShardedMapMixed(benchmark::State& state) {
  static ShardedMap<std::uint64_t, std::uint64_t> map;
  std::uint64_t key = static_cast<std::uint64_t>(state.thread_index()) << 32;
  for (auto _ : state) {
    map.insert(key, key);
    benchmark::DoNotOptimize(map.get(key));
    map.remove(key);
    ++key;
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(ShardedMapMixed)->Threads(1)->Threads(8);

}  // namespace
}  // namespace murv::base

BENCHMARK_MAIN();
