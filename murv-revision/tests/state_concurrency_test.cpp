#include <gtest/gtest.h>

#include <set>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/move_node.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "revision_test_support.hpp"

namespace murv::revision {
namespace {

using namespace test;

constexpr int kDirs = 8;
constexpr int kAdders = 16;
constexpr int kAddsPerTask = 150;
constexpr int kStable = 64;
constexpr int kRenameRounds = 40;

using Outcome = StateResult<void>;

std::string stable_name(int i, int round) { return fmt::format("stable{}-{}", i, round % 2 ? "b" : "a"); }

base::Task<Outcome> add_many(RevisionStateHandle state, StoreAccessHandle store, std::vector<NodeId> dirs, int task) {
  for (int i = 0; i < kAddsPerTask; ++i) {
    const std::string name = fmt::format("t{}-n{}", task, i);
    MURV_CO_TRY_VOID(co_await add_node(state, store, dirs[(task + i) % kDirs], name, node_with(NodeFlags::File, name)));
  }
  co_return Outcome{};
}

base::Task<Outcome> rename_many(RevisionStateHandle state, StoreAccessHandle store, std::vector<NodeId> stable,
                                int task) {
  for (int round = 1; round <= kRenameRounds; ++round) {
    for (int i = task; i < kStable; i += 4) {
      MURV_CO_TRY_VOID(co_await rename_node(state, store, stable[i], stable_name(i, round)));
    }
  }
  co_return Outcome{};
}

// Every lookup sees one of a node's two names, never a torn one, and paths resolve both ways.
base::Task<Outcome> read_many(RevisionStateHandle state, StoreAccessHandle store, std::vector<NodeId> stable,
                              NodeId stable_dir) {
  for (int round = 0; round < kRenameRounds; ++round) {
    for (int i = 0; i < kStable; ++i) {
      MURV_CO_TRY(std::string path, co_await node_path(state, store, stable[i]));
      if (path != "stable/" + stable_name(i, 0) && path != "stable/" + stable_name(i, 1)) {
        co_return error_set::fail_text(fmt::format("unexpected path {}", path));
      }
      auto found = co_await find_node_by_path(state, store, path);
      if (found && found->node != stable[i]) co_return error_set::fail_text("path names another node");
      if (!found && !found.error().template holds<error_set::NodeNotFound>()) {
        co_return std::unexpected(std::move(found).error());  // only a rename in between may hide it
      }
    }
    MURV_CO_TRY(std::vector<NodeId> listed, co_await child_ids(state, store, stable_dir));
    if (listed.size() != kStable) co_return error_set::fail_text("a child went missing during renames");
  }
  co_return Outcome{};
}

TEST(StateConcurrency, ManyTasksAddRenameAndReadOneState) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  std::vector<NodeId> dirs;
  for (int d = 0; d < kDirs; ++d) dirs.push_back(add(state, store, kRootNode, fmt::format("dir{}", d)));
  const NodeId stable_dir = add(state, store, kRootNode, "stable");
  std::vector<NodeId> stable;
  for (int i = 0; i < kStable; ++i) stable.push_back(add(state, store, stable_dir, stable_name(i, 0), NodeFlags::File));

  auto all = [&]() -> base::Task<Outcome> {
    base::JoinSet<Outcome> tasks;
    for (int t = 0; t < kAdders; ++t) tasks.spawn(add_many(state, store, dirs, t));
    for (int t = 0; t < 4; ++t) tasks.spawn(rename_many(state, store, stable, t));
    for (int t = 0; t < 4; ++t) tasks.spawn(read_many(state, store, stable, stable_dir));
    std::optional<StateError> failure;
    while (auto done = co_await tasks.join_next()) {
      if (!*done) {
        failure = error_set::internal_error_from_text<StateError>("task failed");
      } else if (!**done && !failure) {
        failure = std::move(**done).error();
      }
    }
    if (failure) co_return std::unexpected(std::move(*failure));
    co_return Outcome{};
  };
  auto outcome = run(all());
  ASSERT_TRUE(outcome) << error_text(outcome);

  auto check = [&](const RevisionStateHandle& s) {
    std::set<NodeId> seen;
    for (int d = 0; d < kDirs; ++d) {
      auto children = run(child_ids(s, store, dirs[d]));
      ASSERT_TRUE(children) << error_text(children);
      EXPECT_EQ(children->size(), static_cast<std::size_t>(kAdders * kAddsPerTask / kDirs));
      for (NodeId id : *children) EXPECT_TRUE(seen.insert(id).second) << "node " << id << " listed twice";
    }
    for (int t = 0; t < kAdders; t += 5) {
      const std::string name = fmt::format("t{}-n{}", t, 7);
      auto found = run(find_node_by_path(s, store, fmt::format("dir{}/{}", (t + 7) % kDirs, name)));
      ASSERT_TRUE(found) << name;
      auto path = run(node_path(s, store, found->node));
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, fmt::format("dir{}/{}", (t + 7) % kDirs, name));
    }
    for (int i = 0; i < kStable; ++i) {
      auto path = run(node_path(s, store, stable[i]));
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, "stable/" + stable_name(i, kRenameRounds));
    }
  };
  check(state);
  auto hash = run(store_state(state, store));
  ASSERT_TRUE(hash) << error_text(hash);
  auto loaded = run(read_state_data(*hash, store));
  ASSERT_TRUE(loaded);
  check(*loaded);
}

TEST(StateConcurrency, BlockChangedWhileItIsWrittenStaysDirty) {
  auto store = CountingStore::create();
  auto state = new_empty_state();
  const NodeId file = add(state, store, kRootNode, "file", NodeFlags::File, 1);
  auto block = run(load_node_block(state, store, 0));
  ASSERT_TRUE(block);
  bool changed_once = false;
  // Another task's change lands after the block's image was taken and before the write ends.
  store->on_write = [&](std::size_t size) {
    if (size != kNodeBlockSize || changed_once) return;
    changed_once = true;
    bool was_clean;
    {
      std::unique_lock lock((*block)->lock);
      (*block)->slot(node_slot(file)).size = 2;
      was_clean = (*block)->mark_changed();
    }
    if (was_clean) mark_block_dirty(*state, *block, 0);
    mark_state_changed(*state);
  };
  auto first = run(store_state(state, store));
  ASSERT_TRUE(first) << error_text(first);
  store->on_write = nullptr;
  {
    std::shared_lock lock((*block)->lock);
    EXPECT_TRUE((*block)->dirty) << "the change after the snapshot is not written yet";
  }
  {
    std::shared_lock lock(state->tree_lock);
    ASSERT_EQ(state->dirty_blocks.size(), 1u);
  }
  auto stored_first = run(read_state_data(*first, store));
  ASSERT_TRUE(stored_first);
  EXPECT_EQ(run(read_node(*stored_first, store, file))->size, 1u);

  auto second = run(store_state(state, store));
  ASSERT_TRUE(second);
  auto stored_second = run(read_state_data(*second, store));
  ASSERT_TRUE(stored_second);
  EXPECT_EQ(run(read_node(*stored_second, store, file))->size, 2u);
  std::shared_lock lock(state->tree_lock);
  EXPECT_TRUE(state->dirty_blocks.empty());
}

}  // namespace
}  // namespace murv::revision
