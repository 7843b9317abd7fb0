#include <gtest/gtest.h>

#include <functional>

#include "murv-revision/src/diff/node_change.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/link_records.hpp"
#include "murv-revision/src/tree/move_node.hpp"
#include "murv-revision/src/tree/node_marks.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "revision_test_support.hpp"

namespace murv::revision {
namespace {

using namespace test;

// Changes a record in place, as a damaged stored state would hold it.
void poke(const RevisionStateHandle& state, const StoreAccessHandle& store, NodeId id,
          const std::function<void(Node&)>& change) {
  auto block = run(load_node_block(state, store, node_block_index(id)));
  ASSERT_TRUE(block) << error_text(block);
  std::unique_lock lock((*block)->lock);
  change((*block)->slot(node_slot(id)));
}

Node record(const RevisionStateHandle& state, const StoreAccessHandle& store, NodeId id) {
  auto node = run(read_node(state, store, id));
  EXPECT_TRUE(node) << error_text(node);
  return node ? *node : Node{};
}

struct Fixture {
  std::shared_ptr<CountingStore> store = CountingStore::create();
  RevisionStateHandle state = new_empty_state();
  NodeId add(NodeId parent, const std::string& name, std::uint16_t flags = 0, std::uint64_t size = 0) {
    return test::add(state, store, parent, name, flags, size);
  }
};

TEST(TreeMoves, NodeIsNeverMovedBelowItselfAndPathsFollowAMove) {
  Fixture f;
  const NodeId a = f.add(kRootNode, "a");
  const NodeId b = f.add(a, "b");
  const NodeId c = f.add(b, "c");
  const NodeId file = f.add(c, "f.txt", NodeFlags::File);
  struct Case {
    NodeId node, target;
    bool allowed;
  };
  const Case refused[] = {{a, a, false}, {a, c, false}, {b, c, false}, {a, b, false},
                          {kRootNode, a, false}, {c, file, false}};
  for (const Case& r : refused) {
    auto moved = run(move_node(f.state, f.store, r.node, r.target, std::nullopt));
    EXPECT_FALSE(moved) << r.node << " under " << r.target;
  }
  auto path = run(node_path(f.state, f.store, file));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "a/b/c/f.txt") << "refused moves change nothing";

  ASSERT_TRUE(run(move_node(f.state, f.store, c, kRootNode, std::string("C2"))));
  path = run(node_path(f.state, f.store, file));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "C2/f.txt");
  auto under_b = run(child_ids(f.state, f.store, b));
  ASSERT_TRUE(under_b);
  EXPECT_TRUE(under_b->empty());
  auto found = run(find_node_by_path(f.state, f.store, "c2/F.TXT"));
  ASSERT_TRUE(found) << error_text(found);
  EXPECT_EQ(found->node, file);
  EXPECT_FALSE(run(find_node_by_path(f.state, f.store, "a/b/c")));

  // Moving a middle child keeps its siblings linked.
  const NodeId x = f.add(a, "x");
  const NodeId y = f.add(a, "y");
  const NodeId z = f.add(a, "z");
  ASSERT_TRUE(run(move_node(f.state, f.store, y, kRootNode, std::nullopt)));
  auto under_a = run(child_ids(f.state, f.store, a));
  ASSERT_TRUE(under_a);
  EXPECT_EQ(*under_a, (std::vector<NodeId>{z, x, b}));
}

TEST(TreeFrees, FreedSlotIsReusedOnceAndNeverListedTwice) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  const NodeId x = f.add(dir, "x", NodeFlags::File);
  const NodeId y = f.add(dir, "y", NodeFlags::File);
  EXPECT_FALSE(run(free_node(f.state, f.store, dir))) << "a node with children is not freed";
  ASSERT_TRUE(run(free_node(f.state, f.store, x)));
  auto again = run(free_node(f.state, f.store, x));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().holds<error_set::NodeNotFound>());
  auto block = run(load_node_block(f.state, f.store, 0));
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)->counters().free_count, 1u);
  auto children = run(child_ids(f.state, f.store, dir));
  ASSERT_TRUE(children);
  EXPECT_EQ(*children, std::vector<NodeId>{y});

  const NodeId reused = f.add(dir, "p", NodeFlags::File);
  const NodeId fresh = f.add(dir, "q", NodeFlags::File);
  EXPECT_EQ(reused, x);
  EXPECT_NE(fresh, reused);
  EXPECT_NE(fresh, y);
  EXPECT_FALSE(run(add_node(f.state, f.store, x == reused ? kNoNode : x, "r", node_with(0, "r"))));
}

TEST(TreePaths, DetachedNodeHasNoPathAndParentCyclesEnd) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  const NodeId file = f.add(dir, "file", NodeFlags::File);
  poke(f.state, f.store, dir, [](Node& n) { n.parent = kNoNode; });
  for (NodeId id : {file, dir, kNoNode}) {
    auto path = run(node_path(f.state, f.store, id));
    ASSERT_FALSE(path) << id;
    EXPECT_TRUE(path.error().holds<error_set::NodeNotFound>()) << id;
  }
  poke(f.state, f.store, dir, [&](Node& n) { n.parent = file; });
  auto looped = run(node_path(f.state, f.store, file));
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().holds<error_set::InvalidNodeHierarchy>());
  // Marking ancestors ends at the first one already marked, also on a circular chain.
  EXPECT_TRUE(run(set_node_staged_flags(f.state, f.store, file, NodeFlags::StagedModify, true)));
  auto relative = run(relative_node_path(f.state, f.store, file, dir));
  ASSERT_TRUE(relative);
  ASSERT_TRUE(relative->has_value());
  EXPECT_EQ((*relative)->path, "file");
}

TEST(TreeChains, BrokenChainsFailTheWalkInsteadOfLooping) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  const NodeId c1 = f.add(dir, "c1");
  const NodeId c2 = f.add(dir, "c2");
  const NodeId c3 = f.add(dir, "c3");
  const NodeId other = f.add(kRootNode, "other");
  // The chain from dir is c3, c2, c1.
  auto text = run(describe_sibling_chain(f.state, f.store, dir));
  EXPECT_EQ(text, fmt::format("{} -> {} -> {}", c3, c2, c1));

  poke(f.state, f.store, c1, [&](Node& n) { n.parent = other; });
  auto ids = run(child_ids(f.state, f.store, dir));
  ASSERT_FALSE(ids);
  const auto* wrong = ids.error().get_if<error_set::InvalidNodeHierarchy>();
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->inner, (error_set::InvalidNodeHierarchy{c1, dir, other}));
  auto cursor = run(ChildCursor::first_by_id(f.state, f.store, dir, false));
  ASSERT_TRUE(cursor);
  EXPECT_EQ(run(cursor->next())->value().id, c3);
  EXPECT_EQ(run(cursor->next())->value().id, c2);
  EXPECT_FALSE(run(cursor->next()));
  EXPECT_FALSE(run(cursor->next())) << "a failed step fails again";
  auto lookup = run(find_child_by_name(f.state, f.store, dir, compute_name_hash("c1")));
  ASSERT_FALSE(lookup);
  EXPECT_TRUE(lookup.error().holds<error_set::InvalidNodeHierarchy>());

  poke(f.state, f.store, c1, [&](Node& n) {
    n.parent = dir;
    n.sibling = c3;
  });
  std::vector<NodeId> seen;
  auto loop = run(ChildCursor::first_by_id(f.state, f.store, dir, false));
  ASSERT_TRUE(loop);
  for (;;) {
    auto step = run(loop->next());
    if (!step) {
      const auto* found = step.error().get_if<error_set::InvalidNodeHierarchy>();
      ASSERT_TRUE(found);
      EXPECT_EQ(found->inner.node, found->inner.actual_parent);
      break;
    }
    ASSERT_TRUE(step->has_value()) << "a circular chain never ends by itself";
    seen.push_back((*step)->id);
    ASSERT_LT(seen.size(), 100u);
  }
  EXPECT_EQ(seen, (std::vector<NodeId>{c3, c2, c1, c3, c2, c1}));
  EXPECT_FALSE(run(child_ids(f.state, f.store, dir)));
  EXPECT_FALSE(run(find_child_by_name(f.state, f.store, dir, compute_name_hash("absent"))));
  auto truncated = run(describe_sibling_chain(f.state, f.store, dir));
  EXPECT_TRUE(truncated.ends_with(" -> \u2026(truncated)")) << truncated;
  EXPECT_EQ(std::count(truncated.begin(), truncated.end(), '>'), 64);
}

TEST(TreeAdds, RefusedNamesGiveTheSlotBack) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  const NodeId before = f.add(dir, "before");
  const std::string long_name(1001, 'n');
  for (const std::string& bad : {long_name, std::string(".."), std::string("a/b"), std::string("a\\b"),
                                 std::string("\0x", 2)}) {
    auto added = run(add_node(f.state, f.store, dir, bad, node_with(0, bad)));
    ASSERT_FALSE(added) << bad.size();
    EXPECT_NE(fmt::format("{:?}", added.error()).find("Storing new node name"), std::string::npos);
  }
  EXPECT_EQ(f.add(dir, std::string(1000, 'k')), before + 1) << "the refused slot is taken again";
  auto children = run(child_ids(f.state, f.store, dir));
  ASSERT_TRUE(children);
  EXPECT_EQ(children->size(), 2u);

  poke(f.state, f.store, before, [](Node& n) { n.flags = NodeFlags::Discarded; });
  auto discarded = run(add_node(f.state, f.store, before, "x", node_with(0, "x")));
  ASSERT_FALSE(discarded);
  EXPECT_NE(fmt::format("{}", discarded.error()).find("cannot add a child to a discarded node"), std::string::npos);
}

TEST(TreeMarks, StagedAndDirtyFlagsFollowTheirMasks) {
  struct Case {
    const char* what;
    std::uint16_t old_flags;
    bool staged;  // else dirty
    std::uint16_t given;
    bool force;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"staged merge stays", 0x411, true, 0x30, false, 0x431},
      {"conflict stays", 0xC11, true, 0x50, false, 0xC51},
      {"forced staged drops delete", 0x99, true, 0x10, true, 0x19},
      {"merge without staged goes", 0x401, true, 0x30, true, 0x31},
      {"nothing new: unchanged", 0x51, true, 0x50, false, 0x51},
      {"dirty replaces the action", 0x50, false, 0x28, false, 0x38},
      {"dirty keeps staged merge", 0x411, false, 0x28, false, 0x439},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const NodeId dir = f.add(kRootNode, "dir");
    const NodeId file = f.add(dir, "file", NodeFlags::File);
    poke(f.state, f.store, file, [&](Node& n) { n.flags = c.old_flags; });
    auto set = c.staged ? run(set_node_staged_flags(f.state, f.store, file, c.given, c.force))
                        : run(set_node_dirty_flags(f.state, f.store, file, c.given, c.force));
    ASSERT_TRUE(set) << error_text(set);
    EXPECT_EQ(record(f.state, f.store, file).flags, c.expected);
    const std::uint16_t mark = c.staged ? NodeFlags::Staged : NodeFlags::Dirty;
    const bool changed = c.expected != c.old_flags;
    EXPECT_EQ((record(f.state, f.store, dir).flags & mark) != 0, changed) << "the ancestor is marked";
    EXPECT_EQ(record(f.state, f.store, kRootNode).flags, 0) << "the root is never marked";
  }
}

TEST(TreeMarks, ClearingDirtyWalksUpWhileNoDirtyChildIsLeft) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  const NodeId a = f.add(dir, "a", NodeFlags::File);
  const NodeId b = f.add(dir, "b", NodeFlags::File);
  ASSERT_TRUE(run(set_node_dirty_flags(f.state, f.store, a, NodeFlags::DirtyModify, false)));
  ASSERT_TRUE(run(set_node_dirty_flags(f.state, f.store, b, NodeFlags::DirtyModify, false)));
  poke(f.state, f.store, b, [](Node& n) { n.flags = 0x59; });
  ASSERT_TRUE(run(clear_node_dirty_flags(f.state, f.store, a)));
  EXPECT_EQ(record(f.state, f.store, a).flags, 0x1);
  EXPECT_TRUE(record(f.state, f.store, dir).flags & NodeFlags::Dirty) << "b is still dirty";
  ASSERT_TRUE(run(clear_node_dirty_flags(f.state, f.store, b)));
  EXPECT_EQ(record(f.state, f.store, b).flags, 0x51);
  EXPECT_FALSE(record(f.state, f.store, dir).flags & NodeFlags::Dirty);
  auto any = run(has_dirty_or_staged_child(f.state, f.store, dir));
  ASSERT_TRUE(any);
  EXPECT_TRUE(*any);
  auto dirty = run(has_dirty_child(f.state, f.store, dir));
  ASSERT_TRUE(dirty);
  EXPECT_FALSE(*dirty);
}

TEST(TreeMarks, ClearingAncestorFlagsStopsWhereAChildStillNeedsThem) {
  struct Case {
    const char* what;
    std::uint16_t dir;
    std::uint16_t child;  // the flags of a second child, beside the node cleared from
    std::uint16_t dir_after;
    std::uint16_t top_after;  // the directory above, flagged 0x0018
  };
  const Case cases[] = {
      {"nothing left below", 0x0018, 0x0001, 0x0000, 0x0000},
      {"a staged child keeps Staged", 0x0018, 0x0011, 0x0010, 0x0010},
      {"a dirty child keeps Dirty", 0x0018, 0x0009, 0x0008, 0x0008},
      {"a staged action keeps Staged", 0x0038, 0x0001, 0x0030, 0x0010},
      {"a merge keeps Staged", 0x0418, 0x0001, 0x0410, 0x0010},
      {"both needed: nothing changes", 0x0018, 0x0019, 0x0018, 0x0018},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const NodeId top = f.add(kRootNode, "top");
    const NodeId dir = f.add(top, "dir");
    const NodeId cleared = f.add(dir, "a", NodeFlags::File);
    const NodeId other = f.add(dir, "b", NodeFlags::File);
    poke(f.state, f.store, top, [](Node& n) { n.flags = 0x0018; });
    poke(f.state, f.store, dir, [&](Node& n) { n.flags = c.dir; });
    poke(f.state, f.store, other, [&](Node& n) { n.flags = c.child; });
    poke(f.state, f.store, kRootNode, [](Node& n) {
      n.flags = 0x0018;
      n.parent = 12345;  // never followed
    });
    auto cleared_up = run(clear_ancestor_flags(f.state, f.store, dir));
    ASSERT_TRUE(cleared_up) << error_text(cleared_up);
    EXPECT_EQ(record(f.state, f.store, cleared).flags, NodeFlags::File);
    EXPECT_EQ(record(f.state, f.store, dir).flags, c.dir_after);
    EXPECT_EQ(record(f.state, f.store, top).flags, c.top_after);
    EXPECT_EQ(record(f.state, f.store, kRootNode).flags, c.top_after) << "the root follows its only child";
  }
  Fixture f;
  EXPECT_TRUE(run(clear_ancestor_flags(f.state, f.store, kNoNode)));
}

TEST(TreeMarks, ClearedFlagsAreWrittenWithTheState) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  f.add(dir, "a", NodeFlags::File);
  poke(f.state, f.store, dir, [](Node& n) { n.flags = 0x0018; });
  auto hash = run(store_state(f.state, f.store));
  ASSERT_TRUE(hash);
  auto loaded = run(read_state_data(*hash, f.store));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(record(*loaded, f.store, dir).flags, 0x0018);
  ASSERT_TRUE(run(clear_ancestor_flags(*loaded, f.store, dir)));
  auto stored = run(store_state(*loaded, f.store));
  ASSERT_TRUE(stored);
  ASSERT_NE(*stored, *hash) << "the cleared block counts as changed";
  auto reread = run(read_state_data(*stored, f.store));
  ASSERT_TRUE(reread);
  EXPECT_EQ(record(*reread, f.store, dir).flags, 0);
}

TEST(TreeLinks, RecordsAndLinkNodesStayInStep) {
  Fixture f;
  const NodeId link_node = f.add(kRootNode, "ext", NodeFlags::Link);
  const LinkId id{1};
  ASSERT_TRUE(run(add_link_record(f.state, f.store, LinkRecord::make(id, BranchId{2}, StateHash{3}, link_node, 0))));
  ASSERT_TRUE(run(add_link_record(f.state, f.store, LinkRecord::make(id, BranchId{2}, StateHash{3}, 99, 0))));
  auto diverging = run(add_link_record(f.state, f.store, LinkRecord::make(id, BranchId{2}, StateHash{4}, 7, 0)));
  ASSERT_FALSE(diverging);
  EXPECT_NE(fmt::format("{}", diverging.error()).find("Link divergence"), std::string::npos);

  auto missing = run(set_link_node_address(f.state, f.store, link_node, StateHash{5}, LinkId{8}, BranchId{}));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().holds<error_set::LinkNotFound>());
  EXPECT_EQ(record(f.state, f.store, link_node).address.hash, node_with(0, "").address.hash)
      << "a missing record leaves the node as it was";

  ASSERT_TRUE(run(set_link_node_address(f.state, f.store, link_node, StateHash{5}, id, BranchId{6})));
  EXPECT_EQ(record(f.state, f.store, link_node).address.hash, StateHash{5});
  auto hash = run(store_state(f.state, f.store));
  ASSERT_TRUE(hash);
  auto loaded = run(read_state_data(*hash, f.store));
  ASSERT_TRUE(loaded);
  auto links = run(load_link_list(*loaded, f.store));
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 2u);
  auto updated = run(find_link_record(*loaded, f.store, id, link_node));
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->signature(), StateHash{5});
  EXPECT_EQ(updated->branch_id(), BranchId{6});
  auto untouched = run(find_link_record(*loaded, f.store, id, 99));
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->signature(), StateHash{3});

  ASSERT_TRUE(run(remove_link_record(*loaded, f.store, id, 99)));
  ASSERT_TRUE(run(remove_link_record(*loaded, f.store, id, link_node)));
  EXPECT_FALSE(run(remove_link_record(*loaded, f.store, id, link_node)));
  mark_state_changed(**loaded);
  auto emptied = run(store_state(*loaded, f.store));
  ASSERT_TRUE(emptied);
  auto reread = run(read_state_data(*emptied, f.store));
  ASSERT_TRUE(reread);
  EXPECT_TRUE(storage::is_zero_hash(copy_state_header(**reread).link_list_hash())) << "no links, no object";

  std::vector<LinkMergeEntry> merged = {LinkMergeEntry::make(link_node, *updated)};
  ASSERT_TRUE(run(write_link_merge_state(*reread, f.store, merged)));
  auto back = run(read_link_merge_state(*reread, f.store));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, merged);
}

TEST(TreeLinks, PathsContinueIntoTheLinkedRepository) {
  auto directory = std::make_shared<RepositoryDirectory>();
  auto outer_store = CountingStore::create(1, directory);
  auto inner_store = CountingStore::create(2, directory);
  auto inner = new_empty_state();
  const NodeId inner_dir = add(inner, inner_store, kRootNode, "inner");
  const NodeId inner_file = add(inner, inner_store, inner_dir, "deep.txt", NodeFlags::File, 42);
  auto inner_hash = run(store_state(inner, inner_store));
  ASSERT_TRUE(inner_hash);

  auto outer = new_empty_state();
  Node link = node_with(NodeFlags::Link, "ext");
  link.address.hash = *inner_hash;
  link.address.context = storage::Context{2};
  link.child = inner_dir;
  auto link_id = run(add_node(outer, outer_store, kRootNode, "ext", link));
  ASSERT_TRUE(link_id);

  auto at_link = run(find_node_by_path(outer, outer_store, "ext"));
  ASSERT_TRUE(at_link);
  EXPECT_EQ(at_link->node, *link_id) << "the last component is not followed";
  auto through = run(find_node_by_path(outer, outer_store, "EXT/deep.txt"));
  ASSERT_TRUE(through) << error_text(through);
  EXPECT_EQ(through->node, inner_file);
  EXPECT_EQ(through->repository_id, inner_store->repository_id());
  EXPECT_EQ(through->state_hash, *inner_hash);
  auto node = run(read_node_at_path(outer, outer_store, "ext/deep.txt"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->size, 42u);
  auto listed = run(child_ids(outer, outer_store, *link_id));
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, std::vector<NodeId>{inner_file});
  auto not_followed = run(target_child_hashes(outer, outer_store, *link_id, false, false));
  ASSERT_TRUE(not_followed);
  EXPECT_TRUE(not_followed->ids.empty());

  outer_store->reset_counts();
  auto own = run(mapping_state(*at_link, outer_store, outer));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->state, outer) << "the caller's own state is reused";
  EXPECT_EQ(own->store, outer_store);
  auto nowhere = run(mapping_state(NodeLocation{}, outer_store, outer));
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->state, outer);
  EXPECT_EQ(outer_store->reads.load(), 0u);
  auto mapped = run(mapping_state(*through, outer_store, outer));
  ASSERT_TRUE(mapped) << error_text(mapped);
  EXPECT_EQ(mapped->store->repository_id(), inner_store->repository_id());
  EXPECT_EQ(current_state_hash(*mapped->state), *inner_hash);
  EXPECT_EQ(record(mapped->state, mapped->store, through->node).size, 42u);

  NodeLocation same_hash_elsewhere = *through;
  same_hash_elsewhere.repository_id = outer_store->repository_id();
  auto elsewhere = run(mapping_state(same_hash_elsewhere, inner_store, mapped->state));
  EXPECT_FALSE(elsewhere) << "an equal state hash in another repository is not the caller's state: it is looked "
                              "for in the repository named, which does not hold it";

  NodeLocation unknown = *through;
  unknown.repository_id[0] = 9;
  EXPECT_FALSE(run(mapping_state(unknown, outer_store, outer)));
}

TEST(ChangeSides, NodesAndDirectoriesAreReadFromTheChosenSide) {
  Fixture f;
  const NodeId dir = f.add(kRootNode, "dir");
  const NodeId file = f.add(dir, "file", NodeFlags::File, 7);
  const NodeId link = f.add(kRootNode, "ext", NodeFlags::Link);
  auto side = [&](NodeId node) { return NodeChangeState{NodeMapping{f.store, f.state, RepoPath{}, node}}; };
  auto change = [&](NodeId from, NodeId to) {
    NodeChange c;
    c.from = side(from);
    c.to = side(to);
    return c;
  };

  auto read = run(change_side_node(side(file)));
  ASSERT_TRUE(read) << error_text(read);
  EXPECT_EQ(read->size, 7u);
  auto absent = run(change_side_node(side(kNoNode)));
  ASSERT_FALSE(absent);
  EXPECT_NE(error_text(absent).find("Invalid node"), std::string::npos);

  struct Case {
    const char* what;
    NodeId from;
    NodeId to;
    bool directory;
  };
  const Case cases[] = {
      {"added directory", kNoNode, dir, true},
      {"added file", kNoNode, file, false},
      {"added link", kNoNode, link, false},
      {"deleted directory", dir, kNoNode, true},
      {"root on the to side looks at from", file, kRootNode, false},
      {"root on both sides", kRootNode, kRootNode, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto directory = run(change_is_directory(change(c.from, c.to)));
    ASSERT_TRUE(directory) << error_text(directory);
    EXPECT_EQ(*directory, c.directory);
  }
  EXPECT_FALSE(run(change_is_directory(change(kNoNode, kNoNode))));
}

TEST(TreeLayers, SubpathMustNameANodeOfThisRepository) {
  auto directory = std::make_shared<RepositoryDirectory>();
  auto outer_store = CountingStore::create(1, directory);
  auto inner_store = CountingStore::create(2, directory);
  auto inner = new_empty_state();
  const NodeId inner_dir = add(inner, inner_store, kRootNode, "inner");
  auto inner_hash = run(store_state(inner, inner_store));
  ASSERT_TRUE(inner_hash);
  auto outer = new_empty_state();
  const NodeId sub = add(outer, outer_store, kRootNode, "sub");
  Node link = node_with(NodeFlags::Link, "ext");
  link.address.hash = *inner_hash;
  link.address.context = storage::Context{2};
  link.child = kRootNode;
  ASSERT_TRUE(run(add_node(outer, outer_store, kRootNode, "ext", link)));

  struct Case {
    const char* what;
    const char* subpath;
    const char* target;
    NodeId node;     // kNoNode: refused
    const char* error;
  };
  const Case cases[] = {
      {"empty subpath is the root", "", "layers/one", kRootNode, ""},
      {"subpath found", "SUB", "layers/one", sub, ""},
      {"missing subpath", "nowhere", "t", kNoNode, "Invalid subpath"},
      {"subpath through a link", "ext/inner", "t", kNoNode, "Not supported"},
      {"unparsable target", "sub", "a/../b", kNoNode, "Invalid layer target path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto resolved = run(resolve_layer_subpath(c.subpath, c.target, outer, outer_store));
    if (c.node == kNoNode) {
      ASSERT_FALSE(resolved);
      std::string seen = error_text(resolved);
      for (const auto& frame : resolved.error().trace().locations) seen += " / " + std::string(frame.context.view());
      EXPECT_NE(seen.find(c.error), std::string::npos) << seen;
      continue;
    }
    ASSERT_TRUE(resolved) << error_text(resolved);
    EXPECT_EQ(resolved->node, c.node);
    EXPECT_EQ(resolved->target.text(), c.target);
  }
  (void)inner_dir;
}

TEST(ChangeSides, RerootedPathsFollowThePrefix) {
  Fixture f;
  const NodeId a = f.add(kRootNode, "a");
  const NodeId b = f.add(a, "b");
  const NodeId file = f.add(b, "File.txt", NodeFlags::File);
  const NodeId other = f.add(kRootNode, "other", NodeFlags::File);
  struct Case {
    const char* what;
    NodeId node;
    const char* base;
    const char* prefix;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"empty prefix keeps the whole path", file, "dest", "", "dest/a/b/File.txt"},
      {"prefix cut off", file, "dest", "a", "dest/b/File.txt"},
      {"prefix spelled in other case", file, "dest", "A/B", "dest/File.txt"},
      {"prefix naming the node gives the base", b, "dest/x", "a/b", "dest/x"},
      {"empty base gives the relative path", file, "", "a", "b/File.txt"},
      {"node outside the prefix", other, "dest", "a", std::nullopt},
      {"missing prefix", file, "dest", "zzz", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeMapping mapping{f.store, f.state, RepoPath{}, c.node};
    auto rerooted = run(reroot_node_path(mapping, shared_repo_path_from_text(c.base), shared_repo_path_from_text(c.prefix)));
    ASSERT_EQ(rerooted.has_value(), c.expected.has_value());
    if (!c.expected) continue;
    EXPECT_EQ(rerooted->text(), *c.expected);
    EXPECT_EQ(rerooted->folded(), fold_node_name(*c.expected)) << "the folded twin is built alongside";
  }
}

}  // namespace
}  // namespace murv::revision
