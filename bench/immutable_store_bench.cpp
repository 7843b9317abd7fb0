// Local immutable store throughput: puts of many small fragments and of
// 256 KiB fragments with periodic flushes, gets with a cold and a warm index,
// and the open of a store of many entries.
//
// Sizes come from the environment so that the benchmark can run small:
//   MURV_BENCH_SMALL_COUNT   small fragments (default 1,000,000)
//   MURV_BENCH_SMALL_SIZE    bytes per small fragment (default 1024)
//   MURV_BENCH_LARGE_BYTES   bytes of 256 KiB fragments (default 4 GiB)
//   MURV_BENCH_FLUSH_EVERY   fragments between flushes (default 10,000)
//   MURV_BENCH_DIR           folder for the stores (default: the temporary folder)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"

namespace {

using namespace murv;
using namespace murv::storage;

std::uint64_t env_u64(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) return fallback;
  return std::strtoull(value, nullptr, 10);
}

std::filesystem::path bench_root(const char* name) {
  const char* dir = std::getenv("MURV_BENCH_DIR");
  std::filesystem::path base = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  std::filesystem::path root = base / (std::string("murv-immutable-bench-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

Partition bench_partition() {
  Partition p{};
  p[0] = 0xBE;
  return p;
}

// Content k: a fixed random block with k stamped into its first bytes.
struct ContentMaker {
  explicit ContentMaker(std::size_t size) : block(size) {
    std::mt19937_64 rng(size);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  }
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> make(std::uint64_t k) {
    std::vector<std::uint8_t> content = block;
    std::memcpy(content.data(), &k, std::min<std::size_t>(8, content.size()));
    return content;
  }
};

struct StoreSet {
  std::filesystem::path root;
  std::uint64_t count = 0;
  std::size_t size = 0;
};

base::Task<bool> put_all(std::shared_ptr<ImmutableStore> store, StoreSet set, std::uint64_t flush_every) {
  ContentMaker maker(set.size);
  for (std::uint64_t k = 0; k < set.count; ++k) {
    std::vector<std::uint8_t> content = maker.make(k);
    Address address{blake3_hash(content), {}};
    Fragment header{0, static_cast<std::uint32_t>(content.size()), content.size()};
    auto put = co_await store->put(bench_partition(), address, header, Bytes::copy_of(content), false);
    if (!put) co_return false;
    if ((k + 1) % flush_every == 0 && !co_await store->flush(false)) co_return false;
  }
  co_return (co_await store->flush(true)).has_value();
}

base::Task<std::uint64_t> get_all(std::shared_ptr<ImmutableStore> store, StoreSet set) {
  ContentMaker maker(set.size);
  std::uint64_t bytes = 0;
  for (std::uint64_t k = 0; k < set.count; ++k) {
    std::vector<std::uint8_t> content = maker.make(k);
    Address address{blake3_hash(content), {}};
    auto got = co_await store->get(bench_partition(), address);
    if (!got) co_return 0;
    bytes += got->payload.size();
  }
  co_return bytes;
}

// Drops the pack files from the page cache, so that a cold read goes to disk.
void drop_page_cache(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

ImmutableStoreOptions bench_options() {
  ImmutableStoreOptions options;
  options.write_delay = 3600;
  return options;
}

StoreSet& small_set() {
  static StoreSet set{bench_root("small"), env_u64("MURV_BENCH_SMALL_COUNT", 1'000'000),
                      static_cast<std::size_t>(env_u64("MURV_BENCH_SMALL_SIZE", 1024))};
  return set;
}

StoreSet& large_set() {
  static StoreSet set{bench_root("large"), std::max<std::uint64_t>(1, env_u64("MURV_BENCH_LARGE_BYTES", 4ULL << 30) / 262144),
                      262144};
  return set;
}

void run_put(benchmark::State& state, StoreSet& set) {
  const std::uint64_t flush_every = std::max<std::uint64_t>(1, env_u64("MURV_BENCH_FLUSH_EVERY", 10'000));
  for (auto _ : state) {
    auto store = base::block_on(open_immutable_store(set.root, bench_options()));
    if (!store) {
      state.SkipWithError("open failed");
      return;
    }
    if (!base::block_on(put_all(*store, set, flush_every))) state.SkipWithError("put failed");
  }
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(set.count), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(set.count * set.size) / 1e6, benchmark::Counter::kIsRate);
}

void run_gets(benchmark::State& state, StoreSet& set, bool cold) {
  std::shared_ptr<ImmutableStore> store;
  if (!cold) {
    store = *base::block_on(open_immutable_store(set.root, bench_options()));
    base::block_on(get_all(store, set));
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      store.reset();
      drop_page_cache(set.root);
      store = *base::block_on(open_immutable_store(set.root, bench_options()));
      state.ResumeTiming();
    }
    if (base::block_on(get_all(store, set)) != set.count * set.size) state.SkipWithError("get failed");
  }
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(set.count), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(set.count * set.size) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PutSmallFragments(benchmark::State& state) { run_put(state, small_set()); }
void BM_PutLargeFragments(benchmark::State& state) { run_put(state, large_set()); }
void BM_GetSmallCold(benchmark::State& state) { run_gets(state, small_set(), true); }
void BM_GetSmallWarm(benchmark::State& state) { run_gets(state, small_set(), false); }
void BM_GetLargeCold(benchmark::State& state) { run_gets(state, large_set(), true); }
void BM_GetLargeWarm(benchmark::State& state) { run_gets(state, large_set(), false); }

// Opening the store of the small fragments and making its whole index resident.
void BM_OpenStoreWithEntries(benchmark::State& state) {
  for (auto _ : state) {
    auto store = base::block_on(open_immutable_store(small_set().root, bench_options()));
    if (!store || !base::block_on((*store)->load_all_buckets())) state.SkipWithError("open failed");
  }
  state.counters["entries"] = static_cast<double>(small_set().count);
}

BENCHMARK(BM_PutSmallFragments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutLargeFragments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreWithEntries)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSmallCold)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSmallWarm)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLargeCold)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLargeWarm)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The stores go when the benchmark ends.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::remove_all(small_set().root, ec);
    std::filesystem::remove_all(large_set().root, ec);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
