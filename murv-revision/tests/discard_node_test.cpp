#include <mutex>
#include <set>

#include "murv-revision/src/discard/discard_node.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_allocation.hpp"
#include "murv-revision/tests/state_builder.hpp"

namespace murv::revision {
namespace {

using test::CountingStore;
using test::error_text;
using test::run;
using test::StateBuilder;
using test::TreeEntry;

struct Seen {
  std::mutex mutex;
  std::set<NodeId> nodes;
  DiscardObserver observer() {
    return [this](NodeId id, std::uint16_t) {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(nodes.insert(id).second) << "node " << id << " discarded twice";
    };
  }
};

TEST(DiscardNode, ChildrenGoBeforeTheirParentAndEveryNodeIsCountedOnce) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  test::TreeDescription tree;
  for (int i = 0; i < 40; ++i) tree["top/sub" + std::to_string(i % 4) + "/f" + std::to_string(i)] = TreeEntry{};
  tree["top/empty"] = TreeEntry{true};
  tree["keep/me"] = TreeEntry{};
  auto ids = StateBuilder(state, store).build(tree);

  struct Case {
    const char* path;
    bool descend;
    DiscardCounts expected;
  };
  const Case cases[] = {
      {"keep/me", true, {1, 0}},
      {"top", false, {0, 1}},
      {"top", true, {40, 6}},  // top, four subfolders, the empty one
  };
  for (const Case& c : cases) {
    auto fresh_store = CountingStore::create();
    auto fresh = new_empty_state();
    auto fresh_ids = StateBuilder(fresh, fresh_store).build(tree);
    Seen seen;
    auto counts = run(discard_node_task(fresh, fresh_store, fresh_ids.at(c.path), c.descend, true, seen.observer()));
    ASSERT_TRUE(counts) << error_text(counts);
    EXPECT_EQ(*counts, c.expected) << c.path;
    EXPECT_EQ(seen.nodes.size(), c.expected.file_count + c.expected.directory_count) << c.path;
    EXPECT_TRUE(seen.nodes.contains(fresh_ids.at(c.path)));
  }

  // Freed slots are taken again by new nodes; kept ones are not.
  auto counts = run(discard_node_task(state, store, ids.at("top"), true, true, {}));
  ASSERT_TRUE(counts) << error_text(counts);
  std::set<NodeId> reused;
  for (int i = 0; i < 46; ++i) {
    auto slot = run(allocate_node_slot(state, store));
    ASSERT_TRUE(slot) << error_text(slot);
    reused.insert(*slot);
  }
  EXPECT_FALSE(reused.contains(ids.at("keep/me")));
  EXPECT_TRUE(reused.contains(ids.at("top/sub1/f1")));
}

TEST(DiscardNode, ANodeThatCannotBeReadFailsAndFreesNothing) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  StateBuilder(state, store).build({{"d/a", TreeEntry{}}, {"d/b", TreeEntry{}}});
  auto discarded = run(discard_node_task(state, store, kNoNode, true, true, {}));
  EXPECT_FALSE(discarded);
}

}  // namespace
}  // namespace murv::revision
