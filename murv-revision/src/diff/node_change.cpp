#include "murv-revision/src/diff/node_change.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <utility>

#include "murv-revision/src/node/flag_text.hpp"
#include "murv-revision/src/node/node_flags.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "murv-revision/src/tree/node_read.hpp"

namespace murv::revision {

namespace {

bool is_zero(const storage::Context& context) {
  return std::all_of(context.begin(), context.end(), [](auto byte) { return byte == 0; });
}

struct Unmatched {
  std::size_t index;
  storage::Context key;
};

}  // namespace

NodeChangeState side_of_node(NodeMapping mapping, const Node& node) {
  return NodeChangeState{std::move(mapping), std::nullopt, node.flags, node.address, node.mode};
}

base::Task<NodeChangeState> node_change_state(StoreAccessHandle store, RevisionStateHandle state, RepoPath path,
                                              NodeId node) {
  NodeMapping mapping{store, state, std::move(path), node};
  auto read = co_await read_node(std::move(state), std::move(store), node);
  if (!read) co_return NodeChangeState{std::move(mapping), std::nullopt, 0, storage::Address{}, 0};
  co_return side_of_node(std::move(mapping), *read);
}

base::Task<StateResult<Node>> change_side_node(const NodeChangeState& side) {
  co_return co_await read_node(side.mapping.state, side.mapping.store, side.mapping.node);
}

base::Task<StateResult<bool>> change_is_directory(const NodeChange& change) {
  const NodeChangeState& side = names_a_child(change.to.mapping.node) ? change.to : change.from;
  MURV_CO_TRY(Node node, co_await change_side_node(side));
  co_return node.node_flags().is_directory();
}

base::Task<std::optional<RepoPath>> reroot_node_path(const NodeMapping& mapping, const RepoPath& base,
                                                     const RepoPath& prefix) {
  auto relative = co_await rebase_node_path(mapping.state, mapping.store, mapping.node, prefix.text(), "");
  if (!relative) co_return std::nullopt;
  co_return shared_repo_path_from_parts(base.text(), *relative);
}

void pair_moves(std::vector<NodeChange>& changes) {
  std::vector<Unmatched> adds;
  std::vector<Unmatched> deletes;
  std::vector<std::size_t> removed;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    NodeChange& change = changes[i];
    const NodeChangeState& main = change.main_side();
    if ((main.flags & NodeFlags::Link) != 0) continue;
    const storage::Context key = main.address.context;
    if (is_zero(key)) continue;
    const bool is_add = change.action == ChangeAction::Add;
    if (!is_add && change.action != ChangeAction::Delete) continue;
    auto& partners = is_add ? deletes : adds;
    auto found = std::find_if(partners.begin(), partners.end(), [&](const Unmatched& u) { return u.key == key; });
    if (found == partners.end()) {
      (is_add ? adds : deletes).push_back(Unmatched{i, key});
      continue;
    }
    const std::size_t add_index = is_add ? i : found->index;
    const std::size_t delete_index = is_add ? found->index : i;
    partners.erase(found);
    NodeChange& add = changes[add_index];
    add.action = ChangeAction::Move;
    add.from = changes[delete_index].from;
    if (add.from.address.hash != add.to.address.hash || ((add.from.mode ^ add.to.mode) & 1) != 0) {
      add.flags |= ChangeFlags::Modify;
    }
    removed.push_back(delete_index);
  }
  if (removed.empty()) return;
  std::sort(removed.begin(), removed.end());
  std::size_t kept = 0;
  auto next_removed = removed.begin();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (next_removed != removed.end() && *next_removed == i) {
      ++next_removed;
      continue;
    }
    if (kept != i) changes[kept] = std::move(changes[i]);
    ++kept;
  }
  changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(kept), changes.end());
}

void sort_changes_by_path(std::vector<NodeChange>& changes) {
  std::sort(changes.begin(), changes.end(), [](const NodeChange& a, const NodeChange& b) {
    return a.main_side().mapping.path.text() < b.main_side().mapping.path.text();
  });
}

namespace {

constexpr std::array<NamedBits, 11> kNamedFlags{{
    {"None", ChangeFlags::None},
    {"Modify", ChangeFlags::Modify},
    {"Merge", ChangeFlags::Merge},
    {"Conflict", ChangeFlags::Conflict},
    {"ConflictResolved", ChangeFlags::ConflictResolved},
    {"ConflictAutomerged", ChangeFlags::ConflictAutomerged},
    {"ConflictMine", ChangeFlags::ConflictMine},
    {"ConflictTheirs", ChangeFlags::ConflictTheirs},
    {"Staged", ChangeFlags::Staged},
    {"Dirty", ChangeFlags::Dirty},
    {"LocalMode", ChangeFlags::LocalMode},
}};

void invert_one(NodeChange& change) {
  const bool conflicted = (change.flags & ChangeFlags::Conflict) == ChangeFlags::Conflict;
  const bool staged_delete = (change.to.flags & NodeFlags::StagedDelete) == NodeFlags::StagedDelete;
  switch (change.action) {
    case ChangeAction::Add:
    case ChangeAction::Copy:
      change.action = ChangeAction::Delete;
      break;
    case ChangeAction::Delete:
      // A conflicting delete that is staged as a delete stays one on the way back.
      if (!(conflicted && staged_delete)) change.action = ChangeAction::Add;
      break;
    default:
      break;
  }
  std::swap(change.from, change.to);
  change.flags &= ChangeFlags::Modify;
}

}  // namespace

void invert_changes(std::vector<NodeChange>& changes) {
  std::reverse(changes.begin(), changes.end());
  for (NodeChange& change : changes) invert_one(change);
}

std::string change_action_text(ChangeAction action) {
  static constexpr std::array<std::string_view, 6> kNames{"Keep", "Add", "Delete", "Move", "Copy", "Graft"};
  const auto index = static_cast<std::size_t>(action);
  return index < kNames.size() ? std::string(kNames[index]) : fmt::format("{}", index);
}

std::string change_flags_text(std::uint16_t flags) { return named_bits_text("Flags", kNamedFlags, flags); }

std::string observed_text(const std::optional<FileKind>& observed) {
  if (!observed) return "None";
  if (observed->tag == FileKind::Tag::NotExist) return "Some(NotExist)";
  if (observed->tag == FileKind::Tag::Directory) return "Some(Directory)";
  return fmt::format("Some(File {{ executable: {}, size: {}, mtime: {} }})", observed->executable.value_or(false),
                     observed->size, observed->mtime);
}

}  // namespace murv::revision
