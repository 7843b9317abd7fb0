#include <algorithm>
#include <tuple>

#include "murv-revision/src/diff/state_diff.hpp"
#include "murv-revision/src/state/load_blocks.hpp"
#include "murv-revision/src/state/read_state.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/tests/state_builder.hpp"

namespace murv::revision {
namespace {

using test::CountingStore;
using test::error_text;
using test::run;
using test::StateBuilder;
using test::TreeDescription;
using test::TreeEntry;

TreeEntry file(std::uint8_t content, std::uint8_t context = 0, std::uint16_t mode = 0) {
  return TreeEntry{false, content, context, mode, 0};
}
TreeEntry folder() { return TreeEntry{true}; }

// What a test expects of one change: action, main path, the from path of a move, Modify.
using Seen = std::tuple<ChangeAction, std::string, std::string, bool>;

Seen seen_of(const NodeChange& change) {
  const std::string from = change.action == ChangeAction::Move ? std::string(change.from.mapping.path.text()) : "";
  return {change.action, std::string(change.main_side().mapping.path.text()), from,
          (change.flags & ChangeFlags::Modify) != 0};
}

struct TwoStates {
  std::shared_ptr<CountingStore> store = CountingStore::create();
  RevisionStateHandle from = new_empty_state();
  RevisionStateHandle to = new_empty_state();

  TwoStates(const TreeDescription& before, const TreeDescription& after) {
    StateBuilder(from, store).build(before);
    StateBuilder(to, store).build(after);
  }
};

std::vector<Seen> diff_of(const TreeDescription& before, const TreeDescription& after) {
  TwoStates states(before, after);
  auto changes = run(diff_sides(states.store, states.from, states.store, states.to));
  EXPECT_TRUE(changes) << error_text(changes);
  std::vector<Seen> out;
  if (changes) {
    for (const auto& change : *changes) out.push_back(seen_of(change));
  }
  return out;
}

const TreeDescription kBase = {
    {"a/one.txt", file(1, 11)},
    {"a/two.txt", file(2, 12)},
    {"b/deep/three.txt", file(3, 13)},
    {"readme", file(4, 14)},
};

TreeDescription with(TreeDescription tree, const std::string& path, std::optional<TreeEntry> entry) {
  if (entry) {
    tree[path] = *entry;
  } else {
    for (auto it = tree.begin(); it != tree.end();) {
      it = (it->first == path || it->first.starts_with(path + "/")) ? tree.erase(it) : std::next(it);
    }
  }
  return tree;
}

TEST(StateDiff, ReportsEachKindOfChange) {
  struct Case {
    const char* name;
    TreeDescription after;
    std::vector<Seen> expected;
  };
  const auto A = ChangeAction::Add;
  const auto D = ChangeAction::Delete;
  const auto K = ChangeAction::Keep;
  const auto M = ChangeAction::Move;
  TreeDescription moved = with(with(kBase, "a/one.txt", std::nullopt), "b/one.txt", file(1, 11));
  TreeDescription moved_and_edited = with(with(kBase, "a/one.txt", std::nullopt), "b/deep/renamed.txt", file(9, 11));
  TreeDescription recased = with(with(kBase, "readme", std::nullopt), "README", file(4, 14));
  TreeDescription file_to_folder = with(with(kBase, "readme", std::nullopt), "readme/inside", file(7, 17));
  const Case cases[] = {
      {"nothing changed", kBase, {}},
      {"content changed", with(kBase, "a/two.txt", file(5, 12)), {{K, "a/two.txt", "", true}}},
      {"mode changed", with(kBase, "readme", file(4, 14, 1)), {{K, "readme", "", true}}},
      {"file added deep", with(kBase, "b/deep/new.txt", file(6, 16)), {{A, "b/deep/new.txt", "", false}}},
      {"folder added",
       with(with(kBase, "c/x", file(7, 17)), "c/y", file(8, 18)),
       {{A, "c", "", false}, {A, "c/x", "", false}, {A, "c/y", "", false}}},
      {"folder deleted",
       with(kBase, "a", std::nullopt),
       {{D, "a", "", false}, {D, "a/one.txt", "", false}, {D, "a/two.txt", "", false}}},
      {"file moved", moved, {{M, "b/one.txt", "a/one.txt", false}}},
      {"file moved and edited", moved_and_edited, {{M, "b/deep/renamed.txt", "a/one.txt", true}}},
      {"letter case changed", recased, {{M, "README", "readme", false}}},
      {"file became a folder",
       file_to_folder,
       {{D, "readme", "", false}, {A, "readme", "", false}, {A, "readme/inside", "", false}}},
  };
  for (const Case& c : cases) {
    auto changes = diff_of(kBase, c.after);
    auto expected = c.expected;
    // Equal main paths have no fixed order.
    std::sort(changes.begin(), changes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changes, expected) << c.name;
  }
}

TEST(StateDiff, UnchangedSubtreesAreNotEntered) {
  TreeDescription big = kBase;
  for (int i = 0; i < 50; ++i) big["big/f" + std::to_string(i)] = file(static_cast<std::uint8_t>(i), 0);
  TwoStates states(big, with(big, "a/two.txt", file(5, 12)));
  auto stream = diff_states(states.store, states.from, kRootNode, states.store, states.to, kRootNode);
  std::size_t received = 0;
  while (run(stream.recv())) ++received;
  auto tallies = run(DiffStream::join(std::move(stream)));
  ASSERT_TRUE(tallies) << error_text(tallies);
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(tallies->directories_compared, 2u);  // the root and "a"; "b" and "big" are equal
}

base::Task<DiffStream::TaskResult> diff_recording_outcome(
    NodeChangeState from, NodeChangeState to, DiffSender sender,
    std::shared_ptr<std::optional<StateResult<DiffTallies>>> outcome) {
  auto result = co_await run_state_diff(std::move(from), std::move(to), std::move(sender));
  *outcome = result;
  co_return result;
}

TEST(StateDiff, AReceiverThatGoesAwayEndsTheProducerWithItsError) {
  TreeDescription many;
  for (int i = 0; i < 3000; ++i) many["n/f" + std::to_string(i)] = file(1, 0);
  TwoStates states({}, many);
  auto outcome = std::make_shared<std::optional<StateResult<DiffTallies>>>();
  NodeChangeState from{NodeMapping{states.store, states.from, RepoPath(), kRootNode}, std::nullopt, 0, {}, 0};
  NodeChangeState to{NodeMapping{states.store, states.to, RepoPath(), kRootNode}, std::nullopt, 0, {}, 0};
  auto stream = spawn_diff_stream(kDiffChannelCapacity, [=](DiffSender sender) {
    return diff_recording_outcome(from, to, std::move(sender), outcome);
  });
  ASSERT_TRUE(run(stream.recv()).has_value());
  run(DiffStream::stop(std::move(stream)));
  ASSERT_TRUE(outcome->has_value());
  ASSERT_FALSE(**outcome);
  EXPECT_EQ((**outcome).error().message(), "Diff receiver dropped");
}

TEST(StateDiff, ADamagedBlockFailsTheDiff) {
  TwoStates states(kBase, with(kBase, "a/two.txt", file(5, 12)));
  auto stored = run(store_state(states.to, states.store));
  ASSERT_TRUE(stored) << error_text(stored);
  auto blocks = run(node_block_hashes(states.to, states.store));
  ASSERT_TRUE(blocks) << error_text(blocks);
  for (const auto& hash : *blocks) states.store->fail_reads_of(hash);
  auto reread = run(read_state_data(*stored, states.store));
  ASSERT_TRUE(reread) << error_text(reread);
  auto changes = run(diff_sides(states.store, states.from, states.store, *reread));
  EXPECT_FALSE(changes) << "a block that cannot be read must not read as an empty tree";
}

TEST(StateDiff, AnyChangeBelowAPath) {
  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {{"", true}, {"A", true}, {"a/TWO.txt", true}, {"a/two", false}, {"b", false}};
  for (const Case& c : cases) {
    TwoStates states(kBase, with(kBase, "a/two.txt", file(5, 12)));
    auto stream = diff_states(states.store, states.from, kRootNode, states.store, states.to, kRootNode);
    auto found = run(DiffStream::any_change_at_or_below(std::move(stream), shared_repo_path_from_text(c.path)));
    ASSERT_TRUE(found) << error_text(found);
    EXPECT_EQ(*found, c.expected) << c.path;
  }
}

NodeChange change(ChangeAction action, std::uint8_t context, std::uint8_t hash, const char* path,
                  std::uint16_t flags = 0, std::uint16_t mode = 0) {
  NodeChangeState side;
  side.address.context[0] = context;
  side.address.hash[0] = hash;
  side.flags = flags;
  side.mode = mode;
  side.mapping.path = shared_repo_path_from_text(path);
  NodeChange out;
  out.action = action;
  (action == ChangeAction::Delete ? out.from : out.to) = side;
  return out;
}

TEST(MovePairing, JoinsAddsAndDeletesByAddressContext) {
  const auto A = ChangeAction::Add;
  const auto D = ChangeAction::Delete;
  const auto M = ChangeAction::Move;
  struct Case {
    const char* name;
    std::vector<NodeChange> changes;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"same content", {change(A, 1, 5, "new"), change(D, 1, 5, "old")}, {{M, "new", "old", false}}},
      {"other content", {change(D, 1, 5, "old"), change(A, 1, 6, "new")}, {{M, "new", "old", true}}},
      {"other mode", {change(D, 1, 5, "old", 0, 1), change(A, 1, 5, "new")}, {{M, "new", "old", true}}},
      {"two adds, one delete",
       {change(A, 1, 5, "x"), change(A, 1, 5, "y"), change(D, 1, 5, "old")},
       {{M, "x", "old", false}, {A, "y", "", false}}},
      {"delete first", {change(D, 1, 5, "old"), change(A, 1, 5, "x"), change(A, 1, 5, "y")},
       {{M, "x", "old", false}, {A, "y", "", false}}},
      {"zero context", {change(A, 0, 5, "x"), change(D, 0, 5, "old")}, {{A, "x", "", false}, {D, "old", "", false}}},
      {"link", {change(A, 1, 5, "x", NodeFlags::Link), change(D, 1, 5, "old")},
       {{A, "x", "", false}, {D, "old", "", false}}},
  };
  for (const Case& c : cases) {
    auto changes = c.changes;
    pair_moves(changes);
    std::vector<Seen> got;
    for (const auto& one : changes) got.push_back(seen_of(one));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(MovePairing, SortingPutsAMoveAtItsDestination) {
  std::vector<NodeChange> changes{change(ChangeAction::Add, 1, 5, "z/new"), change(ChangeAction::Delete, 2, 6, "m"),
                                  change(ChangeAction::Delete, 1, 5, "a/old")};
  pair_moves(changes);
  sort_changes_by_path(changes);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].main_side().mapping.path.text(), "m");
  EXPECT_EQ(changes[1].action, ChangeAction::Move);
  EXPECT_EQ(changes[1].main_side().mapping.path.text(), "z/new");
}

}  // namespace
}  // namespace murv::revision
