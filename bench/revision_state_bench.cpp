// A revision state of 1,000,000 nodes on an on-disk immutable store: building it, writing it
// block by block, loading every block back, lookups by path per second on all cores, and what
// a one-file change costs to write. Each figure stands beside a floor measured in the same run
// on the same store: the write and the load beside raw writes and reads of as many objects of
// the same sizes, path lookups beside reads of the same nodes by id.
//
//   MURV_BENCH_NODES   nodes in the state (default 1,000,000)
//   MURV_BENCH_DIR     folder for the store (default: the temporary folder)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/state/storage_store_access.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/add_node.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/move_node.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"

namespace {

using namespace murv;
using namespace murv::revision;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFilesPerDir = 1000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t env_u64(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// Counts what goes through to the store.
class CountingAccess final : public StoreAccess {
 public:
  explicit CountingAccess(StoreAccessHandle inner) : inner_(std::move(inner)) {}
  base::Task<error_set::Result<storage::Bytes, StateError>> read_object(storage::Hash hash,
                                                                       std::uint64_t max) override {
    return inner_->read_object(hash, max);
  }
  base::Task<error_set::Result<storage::Hash, StateError>> write_object(storage::Bytes bytes, bool header) override {
    writes.fetch_add(1);
    bytes_written.fetch_add(bytes.size());
    return inner_->write_object(std::move(bytes), header);
  }
  RepositoryId repository_id() const override { return inner_->repository_id(); }
  base::Task<error_set::Result<StoreAccessHandle, StateError>> linked_repository(RepositoryId id) override {
    return inner_->linked_repository(id);
  }
  std::atomic<std::uint64_t> writes{0};
  std::atomic<std::uint64_t> bytes_written{0};

 private:
  StoreAccessHandle inner_;
};

template <class T>
T must(error_set::Result<T, StateError> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, result.error());
    std::exit(1);
  }
  return std::move(*result);
}

void must_void(error_set::Result<void, StateError> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, result.error());
    std::exit(1);
  }
}

std::string file_name(std::uint32_t dir, std::uint32_t file) { return fmt::format("file-{}-{}.dat", dir, file); }

// Runs `work(i)` for i in [0, count) on `tasks` tasks of the runtime.
template <class Work>
void run_parallel(std::uint32_t tasks, std::uint64_t count, Work work) {
  base::block_on([&]() -> base::Task<void> {
    base::JoinSet<void> set;
    for (std::uint32_t t = 0; t < tasks; ++t) {
      set.spawn([](std::uint32_t t, std::uint32_t tasks, std::uint64_t count, Work& work) -> base::Task<void> {
        for (std::uint64_t i = t; i < count; i += tasks) co_await work(i);
      }(t, tasks, count, work));
    }
    while (co_await set.join_next()) {
    }
  }());
}

}  // namespace

int main() {
  const std::uint64_t nodes = env_u64("MURV_BENCH_NODES", 1'000'000);
  const std::uint32_t dirs = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, nodes / kFilesPerDir));
  const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  const char* base_dir = std::getenv("MURV_BENCH_DIR");
  std::filesystem::path root = (base_dir ? std::filesystem::path(base_dir) : std::filesystem::temp_directory_path()) /
                               fmt::format("murv-revision-bench-{}", ::getpid());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);

  storage::ImmutableStoreOptions options;
  options.write_delay = 3600;
  auto store = base::block_on(storage::open_immutable_store(root, options));
  if (!store) {
    fmt::print(stderr, "cannot open the store: {}\n", store.error());
    return 1;
  }
  auto plain = std::make_shared<StorageStoreAccess>(*store, storage::Partition{}, RepositoryId{1}, nullptr);
  auto access = std::make_shared<CountingAccess>(plain);
  fmt::print("revision state of {} nodes ({} folders of {} files), {} cores, store in {}\n",
             std::uint64_t{dirs} * (kFilesPerDir + 1), dirs, kFilesPerDir, cores, root.string());

  // Build, on all cores: one task per folder at a time.
  auto state = new_empty_state();
  std::vector<NodeId> dir_ids(dirs);
  auto start = Clock::now();
  run_parallel(cores, dirs, [&](std::uint64_t d) -> base::Task<void> {
    const std::string dir_name = fmt::format("dir-{}", d);
    Node dir;
    dir.name_hash = compute_name_hash(dir_name);
    dir_ids[d] = must(co_await add_node(state, access, kRootNode, dir_name, dir), "adding a folder");
    for (std::uint32_t f = 0; f < kFilesPerDir; ++f) {
      Node file;
      file.flags = NodeFlags::File;
      const std::string name = file_name(static_cast<std::uint32_t>(d), f);
      file.name_hash = compute_name_hash(name);
      file.size = f;
      file.address.hash[0] = static_cast<std::uint8_t>(f);
      must(co_await add_node(state, access, dir_ids[d], name, file), "adding a file");
    }
  });
  const double build = seconds_since(start);
  fmt::print("build:  {:8.3f} s  {:10.0f} nodes/s\n", build, double(dirs) * (kFilesPerDir + 1) / build);

  // Write the whole state, then the floor: as many objects of the same sizes, raw.
  access->writes = 0;
  access->bytes_written = 0;
  start = Clock::now();
  const StateHash hash = must(base::block_on(store_state(state, access)), "writing the state");
  must_void(base::block_on([&]() -> base::Task<StateResult<void>> {
              MURV_CO_TRY_VOID(co_await (*store)->flush(true));
              co_return StateResult<void>{};
            }()),
            "flushing");
  const double write = seconds_since(start);
  const std::uint64_t objects = access->writes, bytes = access->bytes_written;
  const std::uint64_t block_count = must(base::block_on(node_block_hashes(state, access)), "listing blocks").size();
  std::vector<storage::Bytes> raw;
  std::mt19937_64 random(7);
  for (std::uint64_t i = 0; i < block_count; ++i) {
    std::vector<std::uint8_t> content(kNodeBlockSize);
    for (std::size_t k = 0; k < content.size(); k += 8) storage::store_le64(content.data() + k, random());
    raw.push_back(storage::Bytes::copy_of(content));
  }
  start = Clock::now();
  run_parallel(cores, raw.size(), [&](std::uint64_t i) -> base::Task<void> {
    must(co_await plain->write_object(raw[i], false), "raw write");
  });
  must_void(base::block_on([&]() -> base::Task<StateResult<void>> {
              MURV_CO_TRY_VOID(co_await (*store)->flush(true));
              co_return StateResult<void>{};
            }()),
            "flushing");
  const double write_floor = seconds_since(start);
  fmt::print("write:  {:8.3f} s  {} objects, {:.1f} MB ({} node blocks); floor {} raw blocks {:8.3f} s\n", write,
             objects, bytes / 1e6, block_count, raw.size(), write_floor);

  // Load every block with its names into a state read from its hash, beside raw reads.
  auto loaded = must(base::block_on(read_state_data(hash, access)), "reading the state");
  start = Clock::now();
  run_parallel(cores, block_count, [&](std::uint64_t i) -> base::Task<void> {
    must(co_await node_block_of(loaded, access, i), "loading a block");
  });
  const double load = seconds_since(start);
  auto hashes = must(base::block_on(node_block_hashes(loaded, access)), "listing blocks");
  start = Clock::now();
  run_parallel(cores, hashes.size(), [&](std::uint64_t i) -> base::Task<void> {
    must(co_await plain->read_object(hashes[i], kNodeBlockSize), "raw read");
  });
  const double load_floor = seconds_since(start);
  fmt::print("load:   {:8.3f} s  {:10.0f} blocks/s; floor raw block reads {:8.3f} s\n", load, block_count / load,
             load_floor);

  // Lookups by path on all cores, beside reads of the same nodes by id.
  const std::uint64_t lookups = 400'000;
  std::vector<std::pair<std::string, NodeId>> sample;
  for (std::uint64_t i = 0; i < 2000; ++i) {
    const auto d = static_cast<std::uint32_t>(random() % dirs);
    const auto f = static_cast<std::uint32_t>(random() % kFilesPerDir);
    const std::string path = fmt::format("dir-{}/{}", d, file_name(d, f));
    sample.emplace_back(path, must(base::block_on(find_node_by_path(loaded, access, path)), "lookup").node);
  }
  start = Clock::now();
  run_parallel(cores, lookups, [&](std::uint64_t i) -> base::Task<void> {
    must(co_await find_node_by_path(loaded, access, sample[i % sample.size()].first), "lookup");
  });
  const double by_path = seconds_since(start);
  start = Clock::now();
  run_parallel(cores, lookups, [&](std::uint64_t i) -> base::Task<void> {
    must(co_await read_node(loaded, access, sample[i % sample.size()].second), "read");
  });
  const double by_id = seconds_since(start);
  fmt::print("lookup: {:10.0f} paths/s ({} folder children each); floor {:10.0f} reads by id/s\n",
             lookups / by_path, kFilesPerDir, lookups / by_id);

  // One file renamed: what the next write stores.
  must_void(base::block_on(rename_node(loaded, access, sample[0].second, "renamed.dat")), "renaming");
  access->writes = 0;
  access->bytes_written = 0;
  start = Clock::now();
  must(base::block_on(store_state(loaded, access)), "writing the change");
  fmt::print("change: {:8.3f} s  {} objects, {} bytes for one renamed file (state of {:.1f} MB)\n",
             seconds_since(start), access->writes.load(), access->bytes_written.load(), bytes / 1e6);
  std::filesystem::remove_all(root);
  return 0;
}
