// The mutable store at scale: store, load and compare-and-swap of a million keys
// (MURV_BENCH_MUTABLE_KEYS overrides the count) on a store on disk, from one task
// and from sixteen; then the flush that writes them. And pack compaction: the rate
// at which emptying a pack file of half-dead payloads gives bytes back (the "reclaimed"
// counter, bytes per second).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/pack/packstore.hpp"

namespace {

using namespace murv;
using storage::MutableKey;
using storage::MutableKeyType;
using storage::MutableValue;

std::size_t key_count() {
  if (const char* text = std::getenv("MURV_BENCH_MUTABLE_KEYS")) {
    const long long n = std::atoll(text);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return 1'000'000;
}

std::filesystem::path fresh_dir(std::string_view name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("murv-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

const std::vector<MutableKey>& keys() {
  static const std::vector<MutableKey> all = [] {
    std::mt19937_64 random(7);
    std::vector<MutableKey> out(key_count());
    for (auto& key : out) {
      for (auto& b : key) b = static_cast<std::uint8_t>(random());
    }
    return out;
  }();
  return all;
}

MutableValue value_of(std::uint64_t n) {
  MutableValue value{};
  for (int i = 0; i < 8; ++i) value[i] = static_cast<std::uint8_t>(n >> (8 * i));
  value[31] = 1;
  return value;
}

const storage::Partition kPartition{1};

enum class Op { Store, Load, CompareAndSwap };

base::Task<void> run_slice(std::shared_ptr<storage::LocalMutableStore> store, Op op, std::size_t begin,
                           std::size_t end, std::uint64_t round) {
  const auto& all = keys();
  for (std::size_t i = begin; i < end; ++i) {
    switch (op) {
      case Op::Store:
        (void)co_await store->store(kPartition, all[i], value_of(i), MutableKeyType::BranchLatestPointer);
        break;
      case Op::Load:
        benchmark::DoNotOptimize(co_await store->load(kPartition, all[i], MutableKeyType::BranchLatestPointer));
        break;
      case Op::CompareAndSwap:
        (void)co_await store->compare_and_swap(kPartition, all[i], value_of(i + round),
                                               value_of(i + round + 1), MutableKeyType::BranchLatestPointer);
        break;
    }
  }
}

base::Task<void> run_all(std::shared_ptr<storage::LocalMutableStore> store, Op op, std::size_t tasks,
                         std::uint64_t round) {
  const std::size_t n = keys().size();
  base::JoinSet<void> set;
  for (std::size_t t = 0; t < tasks; ++t) set.spawn(run_slice(store, op, n * t / tasks, n * (t + 1) / tasks, round));
  while (co_await set.join_next()) {
  }
}

struct Fixture {
  std::filesystem::path dir = fresh_dir("mutable");
  std::shared_ptr<storage::LocalMutableStore> store = *base::block_on(storage::open_mutable_store(dir));
  ~Fixture() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_MutableStore(benchmark::State& state, Op op) {
  const std::size_t tasks = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Fixture fixture;
    if (op != Op::Store) base::block_on(run_all(fixture.store, Op::Store, 16, 0));
    state.ResumeTiming();
    base::block_on(run_all(fixture.store, op, tasks, 0));
    state.PauseTiming();
    fixture.store.reset();
    state.ResumeTiming();
  }
  state.counters["ops/s"] =
      benchmark::Counter(static_cast<double>(keys().size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_MutableStore, store, Op::Store)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_MutableStore, load, Op::Load)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_MutableStore, compare_and_swap, Op::CompareAndSwap)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime();

void BM_MutableStoreFlush(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Fixture fixture;
    base::block_on(run_all(fixture.store, Op::Store, 16, 0));
    state.ResumeTiming();
    auto flushed = base::block_on(fixture.store->flush(true));
    if (!flushed) state.SkipWithError(flushed.error().message().c_str());
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(keys().size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MutableStoreFlush)->Iterations(1)->UseRealTime();

// Pack compaction at the pack-file level: pack file 1 holds 256 MiB of 64 KiB payloads of
// which every other one is dead; the live ones are read and stored again, pack file 1 is
// retired and emptied. The rate is of bytes given back.
void BM_PackCompaction(benchmark::State& state) {
  constexpr std::size_t kPayload = 64 * 1024;
  constexpr std::size_t kPayloads = 4096;
  std::vector<std::uint8_t> content(kPayload);
  std::mt19937 random(3);
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  const storage::Bytes payload = storage::Bytes::copy_of(content);
  std::uint64_t reclaimed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = fresh_dir("pack");
    auto pack = std::make_unique<storage::Packstore>(dir / "pack");
    std::vector<storage::StoreLocation> live;
    base::block_on([&]() -> base::Task<void> {
      for (std::size_t i = 0; i < kPayloads; ++i) {
        auto location = co_await pack->store(payload);
        if (location && i % 2 == 0) live.push_back(*location);
      }
      co_await pack->sync_packfiles();
    }());
    const std::uint64_t before = *base::block_on(pack->total_size());
    state.ResumeTiming();
    base::block_on([&]() -> base::Task<void> {
      co_await pack->retire_writable_packfile(1);
      for (const auto& location : live) {
        auto bytes = co_await pack->read(location.pack_file, location.pack_offset, kPayload);
        if (bytes) (void)co_await pack->store(std::move(*bytes));
      }
      (void)co_await pack->flush_packfile(2, true);
      (void)co_await pack->truncate_compacted_packfile(1);
    }());
    state.PauseTiming();
    reclaimed += before - *base::block_on(pack->total_size());
    pack.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["reclaimed"] = benchmark::Counter(static_cast<double>(reclaimed), benchmark::Counter::kIsRate,
                                                   benchmark::Counter::OneK::kIs1024);
}
BENCHMARK(BM_PackCompaction)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
