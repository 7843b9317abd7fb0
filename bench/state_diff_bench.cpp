// The diff of two 1,000,000-node revision states that differ in 1 % of their files (spread
// over every folder, so that every folder has to be compared), streamed through the diff
// channel to a consumer that counts the changes. The floor, measured in the same run, is
// one read of every node of the newer state in a plain loop: "vs_node_read_loop" is the
// diff's time divided by it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/diff/state_diff.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/state/storage_store_access.hpp"
#include "murv-revision/src/tree/add_node.hpp"
#include "murv-revision/src/tree/node_read.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

namespace {

using namespace murv::revision;
using murv::base::Task;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 999;  // with the folders: 1,000,000 nodes
constexpr int kChangedPerFolder = 10;  // 1 % of the files

Node file_node(const std::string& name, std::uint32_t content) {
  Node node;
  node.flags = NodeFlags::File;
  node.name_hash = compute_name_hash(name);
  node.size = content;
  node.address.hash[0] = static_cast<std::uint8_t>(content);
  node.address.hash[1] = static_cast<std::uint8_t>(content >> 8);
  node.address.hash[2] = static_cast<std::uint8_t>(content >> 16);
  node.address.hash[31] = 0x5A;
  node.address.context[0] = 1;
  return node;
}

// `changed` decides whether a folder's files carry new content (and so the folder a new address).
Task<StateResult<std::uint64_t>> build_state(RevisionStateHandle state, StoreAccessHandle store, bool changed) {
  std::uint64_t nodes = 0;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string folder_name = "folder" + std::to_string(folder);
    Node directory;
    directory.name_hash = compute_name_hash(folder_name);
    directory.address.hash[0] = static_cast<std::uint8_t>(folder);
    directory.address.hash[1] = static_cast<std::uint8_t>(folder >> 8);
    directory.address.hash[2] = changed ? 1 : 0;
    directory.address.hash[31] = 0xD1;
    auto id = co_await add_node(state, store, kRootNode, folder_name, directory);
    if (!id) co_return std::unexpected(std::move(id.error()));
    ++nodes;
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const std::string name = "file" + std::to_string(file) + ".dat";
      const std::uint32_t content = static_cast<std::uint32_t>(folder * kFilesPerFolder + file) +
                                    ((changed && file < kChangedPerFolder) ? 0x800000u : 0u);
      auto added = co_await add_node(state, store, *id, name, file_node(name, content));
      if (!added) co_return std::unexpected(std::move(added.error()));
      ++nodes;
    }
  }
  co_return nodes;
}

struct BenchStates {
  StoreAccessHandle store;
  RevisionStateHandle from = new_empty_state();
  RevisionStateHandle to = new_empty_state();
  std::uint64_t nodes = 0;

  BenchStates() {
    RepositoryId id{};
    id[0] = 1;
    store = std::make_shared<StorageStoreAccess>(murv::storage::MemoryImmutableStore::create(),
                                                 murv::storage::Partition{}, id,
                                                 std::make_shared<RepositoryDirectory>());
    auto built_from = murv::base::block_on(build_state(from, store, false));
    auto built_to = murv::base::block_on(build_state(to, store, true));
    if (!built_from || !built_to) std::abort();
    nodes = *built_to;
  }
};

BenchStates& states() {
  static BenchStates* const built = new BenchStates();
  return *built;
}

Task<std::uint64_t> read_every_node(RevisionStateHandle state, StoreAccessHandle store, std::uint64_t count) {
  std::uint64_t files = 0;
  // Node ids are dense from the root: read the first `count` of them.
  for (NodeId id = 0; id < count; ++id) {
    auto node = co_await read_node(state, store, id);
    if (node && NodeFlags{node->flags}.is_file()) ++files;
  }
  co_return files;
}

Task<StateResult<std::uint64_t>> count_changes(BenchStates& bench) {
  auto stream = diff_states(bench.store, bench.from, kRootNode, bench.store, bench.to, kRootNode);
  std::uint64_t changes = 0;
  while (co_await stream.recv()) ++changes;
  auto joined = co_await DiffStream::join(std::move(stream));
  if (!joined) co_return std::unexpected(std::move(joined.error()));
  co_return changes;
}

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DiffOfTwoMillionNodeStates(benchmark::State& state) {
  BenchStates& bench = states();
  double floor = 1e9;
  for (int i = 0; i < 2; ++i) {
    floor = std::min(floor, seconds_of([&] { murv::base::block_on(read_every_node(bench.to, bench.store, bench.nodes + 1)); }));
  }
  double total = 0;
  std::uint64_t runs = 0, changes = 0;
  for (auto _ : state) {
    total += seconds_of([&] {
      auto counted = murv::base::block_on(count_changes(bench));
      if (!counted) std::abort();
      changes = *counted;
    });
    ++runs;
  }
  state.counters["nodes"] = static_cast<double>(bench.nodes);
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["node_read_loop_ms"] = floor * 1000;
  state.counters["vs_node_read_loop"] = (total / static_cast<double>(runs)) / floor;
}

BENCHMARK(BM_DiffOfTwoMillionNodeStates)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
