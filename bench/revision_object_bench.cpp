// The revision engine's object access against the storage layer it stands on, in one run:
//  - node name hashes per second, ASCII and non-ASCII, beside plain XXH3 of the same bytes;
//  - read_object of a 4 MiB and a large object (1 GiB unless MURV_BENCH_OBJECT_MIB says
//    otherwise) from an on-disk immutable store, beside the storage layer's read of the same
//    object;
//  - compare_file_with_object on the unchanged large file, beside the storage layer's own
//    comparison and beside reading and hashing the file whole.
// MURV_BENCH_DIR names the folder to work in (the temporary folder otherwise). Files and
// store sit in the page cache after the first pass (warm cache); compression is off.

#include <unistd.h>

#include <xxhash.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/object/compare_file.hpp"
#include "murv-revision/src/object/immutable_objects.hpp"
#include "murv-storage/src/fragment/compare_content.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/content_file.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/read/read_content.hpp"

namespace murv::revision {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

template <typename T>
T in_call(base::Task<T> task) {
  auto context = std::make_shared<ExecutionContext>(EventRelay{}, MurvGlobalArgs{});
  return base::block_on(base::run_in_context(base::ContextHandle(std::move(context)), std::move(task)));
}

template <typename T>
T checked(T result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, result.error().debug_text());
    std::abort();
  }
  return result;
}

// ---- Name hashes -----------------------------------------------------------------------------

std::vector<std::string> names(bool ascii) {
  std::mt19937 random(5);
  const std::vector<std::string> pieces = ascii ? std::vector<std::string>{"Src", "main", "README", ".md", "Test", "_v2", "Makefile", ".cpp"}
                                                : std::vector<std::string>{"Über", "ΟΔΟΣ", "日本語", "Straße", "файл", ".txt", "Ça", "ß"};
  std::vector<std::string> out;
  for (int i = 0; i < 4096; ++i) {
    std::string name;
    const int parts = 2 + static_cast<int>(random() % 4);
    for (int p = 0; p < parts; ++p) name += pieces[random() % pieces.size()];
    out.push_back(name);
  }
  return out;
}

void name_hash_bench(benchmark::State& state, bool ascii, bool floor) {
  const auto list = names(ascii);
  std::size_t i = 0;
  std::uint64_t sink = 0;
  for (auto _ : state) {
    const std::string& name = list[i++ & 4095];
    sink += floor ? XXH3_64bits(name.data(), name.size()) : compute_name_hash(name);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_NameHashAscii(benchmark::State& state) { name_hash_bench(state, true, false); }
void BM_NameHashAsciiFloorXxh3(benchmark::State& state) { name_hash_bench(state, true, true); }
void BM_NameHashNonAscii(benchmark::State& state) { name_hash_bench(state, false, false); }
void BM_NameHashNonAsciiFloorXxh3(benchmark::State& state) { name_hash_bench(state, false, true); }

// ---- Objects ---------------------------------------------------------------------------------

std::size_t large_size() {
  const char* mib = std::getenv("MURV_BENCH_OBJECT_MIB");
  return (mib ? std::max<std::size_t>(std::strtoull(mib, nullptr, 10), 8) : 1024) * kMiB;
}

struct Fixture {
  std::filesystem::path root;
  RepositoryContextHandle repository = std::make_shared<RepositoryContext>();
  Address small;
  Address large;
  std::filesystem::path large_file;

  Fixture() {
    storage::set_compression_preference(storage::CompressionMode::NoCompression);
    const char* dir = std::getenv("MURV_BENCH_DIR");
    root = std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
           fmt::format("murv-revision-bench-{}", ::getpid());
    std::filesystem::create_directories(root);
    auto opened = base::block_on(storage::open_immutable_store(root / "store", storage::ImmutableStoreOptions{}));
    repository->immutable_store = checked(std::move(opened), "opening the store").value();
    repository->partition.fill(0x3C);
    small = store_file_of("small.bin", 4 * kMiB);
    large_file = root / "large.bin";
    large = store_file_of("large.bin", large_size());
  }
  ~Fixture() { std::filesystem::remove_all(root); }

  Address store_file_of(const std::string& name, std::size_t size) {
    std::mt19937_64 random(size);
    std::ofstream out(root / name, std::ios::binary);
    std::vector<std::uint64_t> block(kMiB / 8);
    for (std::size_t written = 0; written < size; written += kMiB) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::min(kMiB, size - written)));
    }
    out.close();
    auto stored = in_call(store_file(repository, root / name, storage::Context{},
                                     object_write_options(*repository, ObjectKind::FileContent)));
    return checked(std::move(stored), "storing").value();
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void read_bench(benchmark::State& state, bool large, bool floor) {
  Fixture& f = fixture();
  const Address address = large ? f.large : f.small;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (floor) {
      auto context = repository_fetch_context(*f.repository, object_read_options(*f.repository));
      auto read = in_call(storage::read_content_bytes(std::nullopt, std::move(context), address));
      bytes += checked(std::move(read), "storage read")->bytes.size();
    } else {
      auto read = in_call(read_object(f.repository, address));
      bytes += checked(std::move(read), "read_object")->size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ReadObject4MiB(benchmark::State& state) { read_bench(state, false, false); }
void BM_ReadObject4MiBFloorStorage(benchmark::State& state) { read_bench(state, false, true); }
void BM_ReadObjectLarge(benchmark::State& state) { read_bench(state, true, false); }
void BM_ReadObjectLargeFloorStorage(benchmark::State& state) { read_bench(state, true, true); }

enum class CompareKind { Engine, Storage, ReadAndHash };

void compare_bench(benchmark::State& state, CompareKind kind) {
  Fixture& f = fixture();
  const std::uint64_t size = large_size();
  for (auto _ : state) {
    if (kind == CompareKind::Engine) {
      auto answer = in_call(compare_file_with_object(f.repository, size, f.large_file, KnownHash{}, f.large));
      if (checked(std::move(answer), "compare").value() != ContentComparison::Same) state.SkipWithError("not Same");
    } else if (kind == CompareKind::Storage) {
      auto cache = std::make_shared<storage::FileHashCache>();
      cache->path = f.large_file.string();
      auto answer = in_call(storage::compare_file_with_content(f.repository->immutable_store, nullptr,
                                                               f.repository->partition, f.large, size, cache));
      if (checked(std::move(answer), "storage compare").value() != storage::ContentComparison::Same) {
        state.SkipWithError("not Same");
      }
    } else {
      // Reading every byte and hashing it in one pass: the least a comparison must do.
      std::ifstream in(f.large_file, std::ios::binary);
      std::vector<char> buffer(8 * kMiB);
      std::uint64_t sink = 0;
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        sink += storage::blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                               static_cast<std::size_t>(in.gcount())))[0];
      }
      benchmark::DoNotOptimize(sink);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
}

void BM_CompareUnchangedLargeFile(benchmark::State& state) { compare_bench(state, CompareKind::Engine); }
void BM_CompareUnchangedLargeFileFloorStorage(benchmark::State& state) { compare_bench(state, CompareKind::Storage); }
void BM_CompareUnchangedLargeFileFloorReadHash(benchmark::State& state) {
  compare_bench(state, CompareKind::ReadAndHash);
}

BENCHMARK(BM_NameHashAscii);
BENCHMARK(BM_NameHashAsciiFloorXxh3);
BENCHMARK(BM_NameHashNonAscii);
BENCHMARK(BM_NameHashNonAsciiFloorXxh3);
BENCHMARK(BM_ReadObject4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadObject4MiBFloorStorage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadObjectLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadObjectLargeFloorStorage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompareUnchangedLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompareUnchangedLargeFileFloorStorage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompareUnchangedLargeFileFloorReadHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace murv::revision

BENCHMARK_MAIN();
