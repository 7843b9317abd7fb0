#pragma once
// One difference between two sides of a state diff, and the pairing of matching
// additions and deletions into moves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/fs/file_kind.hpp"
#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/path/repo_path.hpp"
#include "murv-revision/src/state/read_state.hpp"
#include "murv-revision/src/state/revision_state.hpp"
#include "murv-revision/src/state/store_access.hpp"

namespace murv::revision {

enum class ChangeAction : std::uint16_t { Keep = 0, Add = 1, Delete = 2, Move = 3, Copy = 4, Graft = 5 };

struct ChangeFlags {
  static constexpr std::uint16_t None = 0x0;
  static constexpr std::uint16_t Modify = 0x1;
  static constexpr std::uint16_t Merge = 0x2;
  static constexpr std::uint16_t Conflict = 0x6;
  static constexpr std::uint16_t ConflictResolved = 0xe;
  static constexpr std::uint16_t ConflictAutomerged = 0x16;
  static constexpr std::uint16_t ConflictMine = 0x26;
  static constexpr std::uint16_t ConflictTheirs = 0x46;
  static constexpr std::uint16_t Staged = 0x80;
  static constexpr std::uint16_t Dirty = 0x100;
  static constexpr std::uint16_t LocalMode = 0x200;
};

// Where one side of a change lives.
struct NodeMapping {
  StoreAccessHandle store;
  RevisionStateHandle state;
  RepoPath path;
  NodeId node = kNoNode;
};

struct NodeChangeState {
  NodeMapping mapping;
  std::optional<FileKind> observed;  // what was found on disk, where a producer records it
  std::uint16_t flags = 0;
  storage::Address address{};
  std::uint16_t mode = 0;
};

struct NodeChange {
  ChangeAction action = ChangeAction::Keep;
  std::uint16_t flags = ChangeFlags::None;
  NodeChangeState from;
  NodeChangeState to;

  // The side a record is about: the from side of a deletion, the to side otherwise.
  const NodeChangeState& main_side() const { return action == ChangeAction::Delete ? from : to; }
};

// The side of `node` as it is stored; a node that cannot be read gives flags, mode and
// address of zero (the side still names the node).
base::Task<NodeChangeState> node_change_state(StoreAccessHandle store, RevisionStateHandle state, RepoPath path,
                                              NodeId node);
NodeChangeState side_of_node(NodeMapping mapping, const Node& node);

// The stored record of one side's node; a side without a node fails as an invalid node.
base::Task<StateResult<Node>> change_side_node(const NodeChangeState& side);
// Whether a change is about a directory: judged by the to side unless it names no node or the
// root, else by the from side.
base::Task<StateResult<bool>> change_is_directory(const NodeChange& change);

// The side's node path below `prefix`, placed under `base`; nothing when the prefix names no node
// or the node does not lie below it. Never fails.
base::Task<std::optional<RepoPath>> reroot_node_path(const NodeMapping& mapping, const RepoPath& base,
                                                     const RepoPath& prefix);

// Joins each Add with the first unmatched Delete (or the other way round) whose address
// context is the same into one Move at the Add's place; links and zero contexts never pair.
void pair_moves(std::vector<NodeChange>& changes);
// Orders by the stored text of each record's main path.
void sort_changes_by_path(std::vector<NodeChange>& changes);

// Turns a change list into the way back: reversed, each record inverted (sides swapped, adds and
// copies become deletes and the other way round, only the modify flag kept).
void invert_changes(std::vector<NodeChange>& changes);

std::string change_action_text(ChangeAction action);
// "Flags(Conflict | ConflictMine)", uncovered bits in lower-case hex.
std::string change_flags_text(std::uint16_t flags);
std::string observed_text(const std::optional<FileKind>& observed);

}  // namespace murv::revision
