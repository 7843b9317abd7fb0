#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/move_node.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "revision_test_support.hpp"

namespace murv::revision {
namespace {

using namespace test;

struct BuiltTree {
  std::map<std::string, NodeId> ids;
  std::map<std::string, Node> records;
  std::vector<std::string> empty_dirs;
};

void remember(BuiltTree& tree, const RevisionStateHandle& state, const StoreAccessHandle& store,
              const std::string& path, NodeId id) {
  auto record = run(read_node(state, store, id));
  ASSERT_TRUE(record) << error_text(record);
  tree.ids[path] = id;
  tree.records[path] = *record;
}

// Nested folders, thousands of files spread over several blocks, empty folders and a link.
BuiltTree build_tree(const RevisionStateHandle& state, const StoreAccessHandle& store, int files) {
  BuiltTree tree;
  const std::vector<std::string> dirs = {"src", "src/lib", "src/lib/deep", "docs"};
  for (const std::string& dir : dirs) {
    const auto slash = dir.rfind('/');
    const NodeId parent = slash == std::string::npos ? kRootNode : tree.ids[dir.substr(0, slash)];
    remember(tree, state, store, dir, add(state, store, parent, dir.substr(slash + 1)));
  }
  for (const std::string empty : {"empty", "src/lib/nothing here"}) {
    const auto slash = empty.rfind('/');
    const NodeId parent = slash == std::string::npos ? kRootNode : tree.ids[empty.substr(0, slash)];
    remember(tree, state, store, empty, add(state, store, parent, empty.substr(slash + 1)));
    tree.empty_dirs.push_back(empty);
  }
  for (int i = 0; i < files; ++i) {
    const std::string& dir = dirs[i % dirs.size()];
    const std::string name = fmt::format("File{}.txt", i);
    remember(tree, state, store, dir + "/" + name,
             add(state, store, tree.ids[dir], name, NodeFlags::File, static_cast<std::uint64_t>(i) + 1));
  }
  Node link = node_with(NodeFlags::Link, "linked");
  link.address.hash.fill(0x77);
  link.address.context[0] = 9;
  auto id = run(add_node(state, store, tree.ids["docs"], "linked", link));
  EXPECT_TRUE(id) << error_text(id);
  remember(tree, state, store, "docs/linked", *id);
  return tree;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(StateRoundTrip, TreeWrittenBlockByBlockReadsBackIdentical) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  BuiltTree tree = build_tree(state, store, 3000);
  auto hash = run(store_state(state, store));
  ASSERT_TRUE(hash) << error_text(hash);
  EXPECT_FALSE(storage::is_zero_hash(*hash));
  EXPECT_EQ(current_state_hash(*state), *hash);

  auto read = run(read_state_data(*hash, store));
  ASSERT_TRUE(read) << error_text(read);
  RevisionStateHandle loaded = *read;
  auto blocks = run(node_block_hashes(loaded, store));
  ASSERT_TRUE(blocks) << error_text(blocks);
  EXPECT_GE(blocks->size(), 6u);
  for (const auto& [path, expected] : tree.records) {
    SCOPED_TRACE(path);
    auto found = run(read_node_at_path(loaded, store, upper(path)));
    ASSERT_TRUE(found) << error_text(found);
    EXPECT_EQ(found->flags, expected.flags);
    EXPECT_EQ(found->size, expected.size);
    EXPECT_EQ(found->address, expected.address);
    EXPECT_EQ(found->name_hash, expected.name_hash);
    EXPECT_EQ(found->parent, expected.parent);
    auto location = run(find_node_by_path(loaded, store, path));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->node, tree.ids[path]);
    auto back = run(node_path(loaded, store, tree.ids[path]));
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_EQ(*back, path);
  }
  for (const std::string& empty : tree.empty_dirs) {
    auto children = run(child_ids(loaded, store, tree.ids[empty]));
    ASSERT_TRUE(children) << error_text(children);
    EXPECT_TRUE(children->empty()) << empty;
  }
  auto root_children = run(child_ids(loaded, store, kRootNode));
  ASSERT_TRUE(root_children);
  EXPECT_EQ(root_children->size(), 3u) << "src, docs, empty";
  auto missing = run(read_node_at_path(loaded, store, "src/none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().holds<error_set::NodeNotFound>());

  store->reset_counts();
  auto again = run(store_state(loaded, store));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *hash);
  EXPECT_EQ(store->writes.load(), 0u) << "an unchanged state writes nothing";
}

TEST(StateRoundTrip, OneChangeWritesOnlyItsBlockAndTheRecordsAboveIt) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  BuiltTree tree = build_tree(state, store, 2000);
  auto first = run(store_state(state, store));
  ASSERT_TRUE(first);
  auto loaded = run(read_state_data(*first, store));
  ASSERT_TRUE(loaded);
  auto before = run(node_block_hashes(*loaded, store));
  ASSERT_TRUE(before);

  const NodeId changed = tree.ids["src/lib/File1.txt"];
  store->reset_counts();
  ASSERT_TRUE(run(rename_node(*loaded, store, changed, "Renamed.txt")));
  auto second = run(store_state(*loaded, store));
  ASSERT_TRUE(second) << error_text(second);
  EXPECT_NE(*second, *first);
  // Names and image of the one block, the block list, the tree header and the state header.
  EXPECT_EQ(store->writes.load(), 5u);

  auto after_state = run(read_state_data(*second, store));
  ASSERT_TRUE(after_state);
  auto after = run(node_block_hashes(*after_state, store));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), before->size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < after->size(); ++i) differing += (*after)[i] != (*before)[i];
  EXPECT_EQ(differing, 1u);
  auto renamed = run(find_node_by_path(*after_state, store, "src/lib/renamed.TXT"));
  ASSERT_TRUE(renamed) << error_text(renamed);
  EXPECT_EQ(renamed->node, changed);
  EXPECT_FALSE(run(find_node_by_path(*after_state, store, "src/lib/File1.txt")));
  auto path = run(node_path(*after_state, store, changed));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "src/lib/Renamed.txt");

  // A change to a state never written keeps the old state readable as it was.
  auto old_again = run(read_state_data(*first, store));
  ASSERT_TRUE(old_again);
  EXPECT_TRUE(run(find_node_by_path(*old_again, store, "src/lib/File1.txt")));
}

TEST(StateRoundTrip, ZeroHashIsTheEmptyStateAndNeedsNoStore) {
  auto store = CountingStore::create();
  store->fail_reads = true;
  auto state = run(read_state_data(StateHash{}, store));
  ASSERT_TRUE(state) << error_text(state);
  auto root = run(read_node(*state, store, kRootNode));
  ASSERT_TRUE(root) << error_text(root);
  EXPECT_EQ(root->child, 0u);
  auto children = run(child_ids(*state, store, kRootNode));
  ASSERT_TRUE(children);
  EXPECT_TRUE(children->empty());
  auto path = run(node_path(*state, store, kRootNode));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "");
  auto hash = run(store_state(*state, store));
  ASSERT_TRUE(hash);
  EXPECT_TRUE(storage::is_zero_hash(*hash));
  EXPECT_EQ(store->reads.load(), 0u);
  EXPECT_EQ(store->writes.load(), 0u);

  auto missing = run(read_state_data(StateHash{1}, store));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().holds<error_set::NotFound>());
}

TEST(StateRoundTrip, FirstNodeOfAnEmptyStateIsNodeOne) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  const NodeId a = add(state, store, kRootNode, "a");
  const NodeId b = add(state, store, kRootNode, "b");
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  auto root = run(read_node(state, store, kRootNode));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->child, b) << "the newest child heads the list";
  auto second = run(read_node(state, store, b));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sibling, a);
  EXPECT_TRUE(copy_state_header(*state).flags() & kStateChanged);
}

}  // namespace
}  // namespace murv::revision
