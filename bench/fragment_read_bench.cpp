// Stores a tree of files of mixed sizes through the write path into a local immutable store on
// disk, then reads every file back through the read path into files of its own, and reports
// the rate of each direction in MB/s of content. The files are read from and written to the
// page cache (warm cache); compression is off unless MURV_BENCH_COMPRESS=1.
//
// The tree holds 2 GiB unless MURV_BENCH_READ_MIB names another size; MURV_BENCH_DIR names the
// folder to work in (the temporary folder otherwise); MURV_BENCH_MEMORY_STORE=1 puts the
// fragments into an in-memory store instead, to tell the store's share from the rest;
// MURV_BENCH_ONE_FILE=1 makes the tree one file.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_check.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"
#include "murv-storage/src/read/read_into_file.hpp"

namespace murv::storage {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Files stored or read at once.
constexpr std::uint64_t kParallelFiles = 64;

std::size_t tree_size() {
  const char* mib = std::getenv("MURV_BENCH_READ_MIB");
  const std::size_t size = mib ? std::strtoull(mib, nullptr, 10) : 2048;
  return std::max<std::size_t>(size, 8) * kMiB;
}

std::filesystem::path work_folder() {
  const char* dir = std::getenv("MURV_BENCH_DIR");
  std::filesystem::path base = dir ? dir : std::filesystem::temp_directory_path();
  return base / fmt::format("murv-read-bench-{}", ::getpid());
}

// Sizes as a working tree has them: many small files, some of a few MiB, a few large ones.
std::vector<std::size_t> file_sizes(std::size_t total) {
  if (std::getenv("MURV_BENCH_ONE_FILE")) return {total};
  std::mt19937_64 random(7);
  std::vector<std::size_t> sizes;
  std::size_t sum = 0;
  while (sum < total) {
    const std::uint64_t pick = random() % 100;
    std::size_t size = pick < 70   ? 1024 + random() % (256 * 1024)
                       : pick < 95 ? kMiB + random() % (8 * kMiB)
                                   : 64 * kMiB + random() % (192 * kMiB);
    size = std::min(size, total - sum);
    sizes.push_back(size);
    sum += size;
  }
  return sizes;
}

void write_source_file(const std::filesystem::path& path, std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> block(kMiB);
  std::mt19937_64 random(seed);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t at = 0, n = 0; at < size; at += n) {
    n = std::min(kMiB, size - at);
    // Alternately random and text-like MiB, so that compression has something to do.
    if ((at / kMiB + seed) % 2 == 0) {
      for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(block.data() + i, &v, std::min<std::size_t>(8, n - i));
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<std::uint8_t>("fragment list entry "[(i + seed) % 20]);
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
  }
}

struct Tree {
  std::filesystem::path root;
  std::vector<std::filesystem::path> sources;
  std::size_t bytes = 0;
};

Tree make_tree() {
  Tree tree;
  tree.root = work_folder();
  std::filesystem::remove_all(tree.root);
  std::filesystem::create_directories(tree.root / "src");
  std::filesystem::create_directories(tree.root / "out");
  auto sizes = file_sizes(tree_size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto folder = tree.root / "src" / fmt::format("d{}", i % 16);
    std::filesystem::create_directories(folder);
    auto path = folder / fmt::format("f{}.bin", i);
    write_source_file(path, sizes[i], i);
    tree.sources.push_back(path);
    tree.bytes += sizes[i];
  }
  return tree;
}

using bench::check;

base::Task<std::vector<Address>> store_tree(const Tree& tree, ImmutableStoreHandle store, Partition partition) {
  std::vector<Address> addresses(tree.sources.size());
  base::JoinSet<void> tasks;
  auto slots = std::make_shared<base::Semaphore>(kParallelFiles);
  for (std::size_t i = 0; i < tree.sources.size(); ++i) {
    auto permit = co_await slots->acquire(1);
    tasks.spawn([](WriteTarget target, std::string path, Address* out, [[maybe_unused]] base::SemaphorePermit held) -> base::Task<void> {
      auto stored = co_await store_file(std::move(target), WriteOptions{}, std::move(path));
      *out = check(std::move(stored), "storing a file").address;
    }(WriteTarget{store, nullptr, partition, Context{}}, tree.sources[i].string(), &addresses[i], std::move(*permit)));
    while (tasks.try_join_next()) {
    }
  }
  while (co_await tasks.join_next()) {
  }
  auto flushed = co_await store->flush(false);
  check(std::move(flushed), "flushing the store");
  co_return addresses;
}

base::Task<void> read_tree(const Tree& tree, const std::vector<Address>& addresses, ImmutableStoreHandle store,
                           Partition partition) {
  base::JoinSet<void> tasks;
  auto slots = std::make_shared<base::Semaphore>(kParallelFiles);
  const ReadOptions options{.decompress = 1, .verify = 1, .local_first = 1};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto permit = co_await slots->acquire(1);
    auto target = tree.root / "out" / fmt::format("f{}.bin", i);
    tasks.spawn([](FetchContext context, Address address, std::filesystem::path target,
                   [[maybe_unused]] base::SemaphorePermit held) -> base::Task<void> {
      auto read = co_await read_into_file(std::nullopt, std::move(context), address, std::move(target));
      check(std::move(read), "reading a file");
    }(FetchContext{options, store, partition, nullptr}, addresses[i], std::move(target), std::move(*permit)));
    while (tasks.try_join_next()) {
    }
  }
  while (co_await tasks.join_next()) {
  }
}

void BM_StoreAndReadBackTree(benchmark::State& state) {
  if (std::getenv("MURV_BENCH_COMPRESS") == nullptr) set_compression_preference(CompressionMode::NoCompression);
  Tree tree = make_tree();
  Partition partition;
  partition.fill(0x5A);
  double write_seconds = 0;
  double read_seconds = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(tree.root / "store");
    ImmutableStoreHandle store;
    if (std::getenv("MURV_BENCH_MEMORY_STORE")) {
      store = MemoryImmutableStore::create();
    } else {
      auto opened = base::block_on(open_immutable_store(tree.root / "store", ImmutableStoreOptions{}));
      store = check(std::move(opened), "opening the store");
    }

    auto start = std::chrono::steady_clock::now();
    std::vector<Address> addresses = base::block_on(store_tree(tree, store, partition));
    auto stored = std::chrono::steady_clock::now();
    base::block_on(read_tree(tree, addresses, store, partition));
    auto read = std::chrono::steady_clock::now();
    write_seconds += std::chrono::duration<double>(stored - start).count();
    read_seconds += std::chrono::duration<double>(read - stored).count();
    state.SetIterationTime(std::chrono::duration<double>(read - start).count());

    // The last file read back must be the one stored.
    if (std::filesystem::file_size(tree.sources.back()) !=
        std::filesystem::file_size(tree.root / "out" / fmt::format("f{}.bin", addresses.size() - 1))) {
      state.SkipWithError("a file read back differs in size");
    }
  }
  const double megabytes = static_cast<double>(tree.bytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["files"] = static_cast<double>(tree.sources.size());
  state.counters["write_MBps"] = megabytes / write_seconds;
  state.counters["read_MBps"] = megabytes / read_seconds;
  std::filesystem::remove_all(tree.root);
}

BENCHMARK(BM_StoreAndReadBackTree)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace murv::storage

BENCHMARK_MAIN();
