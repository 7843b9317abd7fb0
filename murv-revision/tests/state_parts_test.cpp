#include <gtest/gtest.h>

#include "murv-revision/src/state/state_parts.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/child_search.hpp"
#include "murv-revision/src/tree/move_node.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "revision_test_support.hpp"

namespace murv::revision {
namespace {

using namespace test;

// Sets a node's metadata hash the way the metadata calls do.
void set_metadata(const RevisionStateHandle& state, const StoreAccessHandle& store, NodeId id,
                  const storage::Hash& hash) {
  auto block = run(load_file_metadata_block(state, store, node_block_index(id)));
  ASSERT_TRUE(block) << error_text(block);
  bool was_clean;
  {
    std::unique_lock lock((*block)->lock);
    was_clean = (*block)->set_metadata_hash(node_slot(id), hash);
  }
  if (was_clean) mark_metadata_block_dirty(*state, *block, node_block_index(id));
  mark_state_changed(*state);
}

storage::Hash metadata_of(const RevisionStateHandle& state, const StoreAccessHandle& store, NodeId id) {
  auto block = run(load_file_metadata_block(state, store, node_block_index(id)));
  EXPECT_TRUE(block) << error_text(block);
  std::shared_lock lock((*block)->lock);
  return (*block)->metadata_hash(node_slot(id));
}

TEST(FileMetadataBlocks, StoredWithTheStateAndClearedWhenASlotIsReused) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  const NodeId kept = add(state, store, kRootNode, "kept", NodeFlags::File);
  const NodeId gone = add(state, store, kRootNode, "gone", NodeFlags::File);
  EXPECT_EQ(metadata_of(state, store, kept), storage::Hash{}) << "a block never stored reads empty";
  set_metadata(state, store, kept, storage::Hash{1});
  set_metadata(state, store, gone, storage::Hash{2});
  auto hash = run(store_state(state, store));
  ASSERT_TRUE(hash);

  auto loaded = run(read_state_data(*hash, store));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(metadata_of(*loaded, store, kept), storage::Hash{1});
  ASSERT_TRUE(run(free_node(*loaded, store, gone)));
  const NodeId reused = add(*loaded, store, kRootNode, "new", NodeFlags::File);
  ASSERT_EQ(reused, gone);
  EXPECT_EQ(metadata_of(*loaded, store, reused), storage::Hash{}) << "the old node's metadata is not inherited";
  {
    std::shared_lock lock((*loaded)->tree_lock);
    EXPECT_EQ((*loaded)->dirty_metadata_blocks.size(), 1u);
  }
  auto second = run(store_state(*loaded, store));
  ASSERT_TRUE(second);
  auto reread = run(read_state_data(*second, store));
  ASSERT_TRUE(reread);
  EXPECT_EQ(metadata_of(*reread, store, kept), storage::Hash{1});
  EXPECT_EQ(metadata_of(*reread, store, reused), storage::Hash{});
  auto lists = run(file_metadata_block_hashes(*reread, store));
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->size(), 1u);
}

TEST(StateParts, DeltaBlockMetadataAndNameTableHashReads) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  add(state, store, kRootNode, "a", NodeFlags::File);
  std::vector<std::uint8_t> delta;
  append_delta_entry(delta, delta_entry_for(1, NodeFlags::StagedAdd));
  delta.push_back(0xEE);
  const storage::Hash delta_hash = store->put(delta);
  auto tree = run(read_tree_header(state, store));
  ASSERT_TRUE(tree);
  {
    std::unique_lock lock(state->tree_lock);
    state->tree->set_hash(TreeHeader::kDeltaBlockAt, delta_hash);
    state->tree->mark_changed();
  }
  std::vector<std::uint8_t> blob = {0x61, 0x74, 0x65, 0x6D, 1, 0, 0, 0};
  auto entry = [&](std::string_view key, std::vector<std::uint8_t> value) {
    std::uint8_t header[12];
    storage::store_le32(header, static_cast<std::uint32_t>(key.size()));
    storage::store_le32(header + 4, static_cast<std::uint32_t>(value.size()));
    storage::store_le32(header + 8, 1);
    blob.insert(blob.end(), header, header + 12);
    blob.insert(blob.end(), key.begin(), key.end());
    blob.insert(blob.end(), value.begin(), value.end());
  };
  entry("message", {'h', 'i'});
  entry("branch", std::vector<std::uint8_t>(16, 3));
  {
    std::unique_lock lock(state->header_lock);
    state->header.set_hash(StateHeader::kMetadataAt, store->put(blob));
    state->header.set_flags(state->header.flags() | kStateChanged);
  }
  auto hash = run(store_state(state, store));
  ASSERT_TRUE(hash);
  auto loaded = run(read_state_data(*hash, store));
  ASSERT_TRUE(loaded);
  auto entries = run(read_delta_block(*loaded, store));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].action, static_cast<std::uint16_t>(ChangeAction::Add));
  auto metadata = run(read_state_metadata(*loaded, store));
  ASSERT_TRUE(metadata) << error_text(metadata);
  EXPECT_EQ(metadata->message, "hi");
  EXPECT_EQ(run(state_branch(*loaded, store))[0], 3);
  EXPECT_EQ(run(state_branch(new_empty_state(), store)), BranchId{});

  auto blocks = run(node_block_hashes(*loaded, store));
  ASSERT_TRUE(blocks);
  auto names = run(read_name_table_hash(store, blocks->at(0)));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, storage::blake3_hash(std::vector<std::uint8_t>{'a'}));
}

TEST(StateParts, RootSizeAndHashMoveIntoTheTreeHeader) {
  auto fine_store = CountingStore::create();
  auto fresh = new_empty_state();
  add(fresh, fine_store, kRootNode, "a");
  auto root_block = run(load_node_block(fresh, fine_store, 0));
  ASSERT_TRUE(root_block);
  {
    std::unique_lock lock((*root_block)->lock);
    (*root_block)->slot(0).size = 77;
    (*root_block)->slot(0).address.hash = storage::Hash{8};
  }
  ASSERT_TRUE(run(update_tree_root(fresh, fine_store)));
  auto tree = run(read_tree_header(fresh, fine_store));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->root_size(), 77u);
  EXPECT_EQ(tree->root_hash(), storage::Hash{8});
  EXPECT_EQ((*root_block)->slot(0).size, 0u);
}

TEST(ChildSearch, IndexFirstThenNewChildrenThenAnyIndexedOne) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  const NodeId dir = add(state, store, kRootNode, "dir");
  const NodeId a = add(state, store, dir, "a");
  const NodeId also_a = add(state, store, dir, "A");
  ChildNameIndex index;
  index.claims = {0, 0};
  index.entries = {{compute_name_hash("a"), 0, a}, {compute_name_hash("a"), 1, also_a}};
  std::sort(index.entries.begin(), index.entries.end(),
            [](const auto& x, const auto& y) { return x.name_hash < y.name_hash; });
  index.stop = also_a;
  const NodeId later = add(state, store, dir, "b");
  auto search = [&](std::string_view name) {
    auto found = run(search_directory_children(state, store, index, compute_name_hash(name), dir));
    EXPECT_TRUE(found) << error_text(found);
    return found ? *found : std::nullopt;
  };
  EXPECT_EQ(search("a"), std::optional<NodeId>(a));
  EXPECT_EQ(search("a"), std::optional<NodeId>(also_a));
  EXPECT_EQ(search("a"), std::optional<NodeId>(a)) << "all claimed: the first indexed one again";
  EXPECT_EQ(search("b"), std::optional<NodeId>(later)) << "added since the index was built";
  EXPECT_EQ(search("c"), std::nullopt);
}

TEST(NodePaths, RebasedPathPlacesANodeUnderAnotherBase) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  const NodeId d = add(state, store, kRootNode, "d");
  const NodeId e = add(state, store, d, "e");
  const NodeId f = add(state, store, e, "f.txt", NodeFlags::File);
  const NodeId other = add(state, store, kRootNode, "other");
  struct Case {
    std::string_view source, base;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", "x/y", "x/y/d/e/f.txt"}, {"d", "x", "x/e/f.txt"},     {"D/E/f.TXT", "x", "x"},
      {"missing", "x", std::nullopt}, {"other", "x", std::nullopt}, {"d", "", "e/f.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(rebase_node_path(state, store, f, c.source, c.base)), c.expected) << c.source;
  }
  (void)other;
}

}  // namespace
}  // namespace murv::revision
