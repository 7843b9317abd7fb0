#include <gtest/gtest.h>

#include <random>

#include "murv-revision/src/state/delta_block.hpp"
#include "murv-revision/src/state/file_metadata_block.hpp"
#include "murv-revision/src/state/link_record.hpp"
#include "murv-revision/src/state/node_block_format.hpp"
#include "murv-revision/src/state/state_metadata.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "revision_test_support.hpp"

// Seeded mutations of valid stored records fed to every decoder: a damaged record must give an
// error or a value, never a crash or a read outside its buffer (the sanitizer build checks the
// latter). The iteration counts keep the run short.

namespace murv::revision {
namespace {

using namespace test;

constexpr int kRounds = 400;

// One mutation: flipped bytes, values at the edges written over a field, or a cut or longer tail.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937_64& random) {
  const int kind = static_cast<int>(random() % 4);
  if (bytes.empty() || kind == 3) {
    bytes.resize(random() % (bytes.size() + 64));
    return bytes;
  }
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = random() % bytes.size();
    if (kind == 0) {
      bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    } else if (kind == 1 && at + 4 <= bytes.size()) {
      static constexpr std::uint32_t kEdges[] = {0, 1, 0x1FF, 0x200, 0x201, 0x7FFFFF, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
      storage::store_le32(bytes.data() + (at & ~std::size_t{3}), kEdges[random() % std::size(kEdges)]);
    } else {
      bytes[at] = static_cast<std::uint8_t>(random());
    }
  }
  return bytes;
}

std::vector<std::uint8_t> sample_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 7 == 0 ? random() : 0);
  return bytes;
}

TEST(BlockDecoderFuzz, DamagedRecordsAreErrorsOrValues) {
  std::mt19937_64 random(20261218);
  DeprecatedNameTable table = make_deprecated_name_table(sample_bytes(64 * 16, 1), sample_bytes(300, 2));
  std::vector<std::vector<std::uint8_t>> node_blocks = {sample_bytes(kNodeBlockSize, 3),
                                                        sample_bytes(kInlineNameBlockSize, 4),
                                                        sample_bytes(kV2NodeBlockSize, 5)};
  storage::store_le32(node_blocks[0].data() + 4, 40);
  storage::store_le32(node_blocks[0].data() + 20, 1);
  for (int round = 0; round < kRounds; ++round) {
    auto block = mutate(node_blocks[round % 3], random);
    auto decoded = decode_node_block_bytes(block, round % 2 ? &table : nullptr);
    if (decoded) {
      const NodeSlotCounters& c = (*decoded)->counters();
      ASSERT_LE(c.slots_used, kNodeSlotsPerBlock);
      ASSERT_LE(c.free_count, c.slots_used);
    }
    (void)parse_state_header(mutate(sample_bytes(320, round), random));
    (void)parse_tree_header(mutate(sample_bytes(288, round), random));
    (void)decode_file_metadata_block(mutate(sample_bytes(kFileMetadataBlockSize - (round % 2) * 128, round), random));
    (void)decode_link_list(mutate(sample_bytes(76 * 3, round), random));
    (void)decode_link_merge_state(mutate(sample_bytes(8 + 84 * 2, round), random));
    (void)decode_delta_block(mutate(sample_bytes(12 * 5, round), random));
    StateMetadata metadata;
    decode_state_metadata(mutate(sample_bytes(200, round), random), metadata);
    DeprecatedNameTable damaged =
        make_deprecated_name_table(mutate(table.entries, random), mutate(sample_bytes(300, round), random));
    for (int k = 0; k < 8; ++k) (void)lookup_deprecated_name(damaged, random() % 5000);
  }
}

// Walks everything reachable from the root, bounded, as a reader of a damaged state would.
void walk_everything(const RevisionStateHandle& state, const StoreAccessHandle& store, NodeId id, int depth,
                     int& visited) {
  if (depth > 64 || ++visited > 5000) return;
  (void)run(node_path(state, store, id));
  (void)run(read_node_name(state, store, id));
  (void)run(describe_sibling_chain(state, store, id));
  auto children = run(child_ids(state, store, id));
  if (!children) return;
  for (NodeId child : *children) walk_everything(state, store, child, depth + 1, visited);
}

TEST(BlockDecoderFuzz, DamagedStoredBlocksNeverBreakTheTreeOperations) {
  std::mt19937_64 random(77);
  auto store = CountingStore::create();
  auto state = new_empty_state();
  const NodeId dir = add(state, store, kRootNode, "dir");
  for (int i = 0; i < 40; ++i) add(state, store, i % 3 ? dir : kRootNode, fmt::format("f{}", i), NodeFlags::File);
  auto hash = run(store_state(state, store));
  ASSERT_TRUE(hash);
  auto blocks = run(node_block_hashes(state, store));
  ASSERT_TRUE(blocks);
  auto image = run(store->read_object(blocks->at(0), kNodeBlockSize));
  ASSERT_TRUE(image);
  std::vector<std::uint8_t> original(image->span().begin(), image->span().end());
  auto tree = run(read_tree_header(state, store));
  ASSERT_TRUE(tree);

  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Damage the node slots and counters, keep the size so the block is decoded.
    std::vector<std::uint8_t> damaged = original;
    for (int k = 0; k < 6; ++k) {
      const std::size_t at = random() % (damaged.size() / 4) * 4;
      static constexpr std::uint32_t kValues[] = {0, 1, 2, 3, 41, 512, 0x7FFFFF, 0xFFFFFFFF, 0x10000, 600};
      storage::store_le32(damaged.data() + at, kValues[random() % std::size(kValues)]);
    }
    const storage::Hash block_hash = store->put(damaged);
    std::vector<std::uint8_t> list(block_hash.begin(), block_hash.end());
    TreeHeader damaged_tree = *tree;
    damaged_tree.set_hash(TreeHeader::kNodeBlockListAt, store->put(list));
    StateHeader header = header_for_store(copy_state_header(*state));
    header.set_hash(StateHeader::kTreeHeaderAt, store->put(damaged_tree.bytes));
    auto loaded = run(read_state_data(store->put(header.bytes), store));
    ASSERT_TRUE(loaded);
    int visited = 0;
    walk_everything(*loaded, store, kRootNode, 0, visited);
    (void)run(add_node(*loaded, store, dir, "new", node_with(NodeFlags::File, "new")));
    (void)run(find_node_by_path(*loaded, store, "dir/f1"));
    (void)run(store_state(*loaded, store));
  }
}

}  // namespace
}  // namespace murv::revision
