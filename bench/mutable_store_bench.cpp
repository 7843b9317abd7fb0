// The mutable store at scale: store, load and compare-and-swap of a million keys on a
// store on disk, from one task and from sixteen; then the flush that writes them. And
// compaction of an immutable store: the rate at which it gives the bytes of dead
// payloads back (the "reclaimed" counter, bytes per second).
//
// Sizes come from the environment so that the benchmark can run small:
//   MURV_BENCH_MUTABLE_KEYS  keys of the mutable store (default 1,000,000)
//   MURV_BENCH_COMPACT_MIB   MiB of payloads put before compaction (default 256)

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/pack/packstore.hpp"

namespace {

using namespace murv;
using storage::MutableKey;
using storage::MutableKeyType;
using storage::MutableValue;

std::size_t env_count(const char* name, std::size_t fallback) {
  if (const char* text = std::getenv(name)) {
    const long long n = std::atoll(text);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return fallback;
}

std::size_t key_count() { return env_count("MURV_BENCH_MUTABLE_KEYS", 1'000'000); }

base::Task<std::uint64_t> store_pack_bytes(std::shared_ptr<storage::ImmutableStore> store) {
  std::vector<storage::Packstore*> packstores;
  for (std::uint32_t g = 0; g < 256; ++g) packstores.push_back(store->group(g).packstore.get());
  co_return co_await storage::total_pack_size(packstores);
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

// Compaction of a local immutable store: MURV_BENCH_COMPACT_MIB (default 256) MiB of
// 64 KiB payloads of which every other one is obliterated; one compaction run (every
// step until it finishes) with the store's own limit at the current size rewrites the
// live payloads and empties the old pack files. The rate is of pack bytes given back.
void BM_StoreCompaction(benchmark::State& state) {
  constexpr std::size_t kPayload = 64 * 1024;
  const std::size_t payloads = std::max<std::size_t>(env_count("MURV_BENCH_COMPACT_MIB", 256) * 16, 2);
  storage::Partition partition{};
  partition[0] = 0xC0;
  std::uint64_t reclaimed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = fresh_dir("compact");
    storage::ImmutableStoreOptions options;
    options.write_delay = 3600;
    auto opened = base::block_on(storage::open_immutable_store(dir, options));
    if (!opened) {
      state.SkipWithError(opened.error().message().c_str());
      break;
    }
    auto store = *opened;
    const bool filled = base::block_on([&]() -> base::Task<bool> {
      std::mt19937_64 random(11);
      std::vector<std::uint8_t> content(kPayload);
      auto counters = std::make_shared<storage::ObliterateCounters>();
      for (std::size_t i = 0; i < payloads; ++i) {
        for (auto& b : content) b = static_cast<std::uint8_t>(random());
        const storage::Address address{storage::blake3_hash(content), {}};
        const storage::Fragment header{0, static_cast<std::uint32_t>(kPayload), kPayload};
        auto put = co_await store->put(partition, address, header, storage::Bytes::copy_of(content), false);
        if (!put) co_return false;
        if (i % 2 == 0) continue;
        auto obliterated = co_await store->obliterate(partition, address, counters);
        if (!obliterated) co_return false;
      }
      auto flushed = co_await store->flush(true);
      co_return flushed.has_value();
    }());
    if (!filled) {
      state.SkipWithError("filling the store failed");
      break;
    }
    const std::uint64_t before = base::block_on(store_pack_bytes(store));
    state.ResumeTiming();
    const bool compacted = base::block_on([&]() -> base::Task<bool> {
      std::optional<std::uint64_t> resume;
      for (;;) {
        auto step = co_await store->compact(before, resume, false, nullptr);
        if (!step) co_return false;
        if (!*step) co_return true;
        resume = *step;
      }
    }());
    state.PauseTiming();
    if (!compacted) {
      state.SkipWithError("compaction failed");
      break;
    }
    reclaimed += before - base::block_on(store_pack_bytes(store));
    store.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["reclaimed"] = benchmark::Counter(static_cast<double>(reclaimed), benchmark::Counter::kIsRate,
                                                   benchmark::Counter::OneK::kIs1024);
}
BENCHMARK(BM_StoreCompaction)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
