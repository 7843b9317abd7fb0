#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/node/node.hpp"

namespace murv::revision {

struct RevisionState;  // the loaded state; its layout belongs to the state formats

enum class ChangeAction : std::uint16_t { Keep = 0, Add = 1, Delete = 2, Move = 3, Copy = 4, Graft = 5 };

// How a path changed; a vocabulary of its own, never stored in nodes.
struct ChangeFlags {
  std::uint16_t bits = 0;

  static constexpr std::uint16_t None = 0x000;
  static constexpr std::uint16_t Modify = 0x001;
  static constexpr std::uint16_t Merge = 0x002;
  static constexpr std::uint16_t Conflict = 0x006;
  static constexpr std::uint16_t ConflictResolved = 0x00E;
  static constexpr std::uint16_t ConflictAutomerged = 0x016;
  static constexpr std::uint16_t ConflictMine = 0x026;
  static constexpr std::uint16_t ConflictTheirs = 0x046;
  static constexpr std::uint16_t Staged = 0x080;
  static constexpr std::uint16_t Dirty = 0x100;
  static constexpr std::uint16_t LocalMode = 0x200;

  friend constexpr bool operator==(ChangeFlags, ChangeFlags) = default;
};

struct ObservedNotExist {
  friend bool operator==(const ObservedNotExist&, const ObservedNotExist&) = default;
};
struct ObservedDirectory {
  friend bool operator==(const ObservedDirectory&, const ObservedDirectory&) = default;
};
struct ObservedFile {
  bool executable = false;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // milliseconds since the Unix epoch
  friend bool operator==(const ObservedFile&, const ObservedFile&) = default;
};
using ObservedEntry = std::variant<ObservedNotExist, ObservedDirectory, ObservedFile>;

// Where the node of one side of a change lives.
struct NodeMapping {
  RepositoryContextHandle repository;
  std::shared_ptr<RevisionState> state;
  std::string path;
  NodeId node = kNoNode;
};

struct NodeChangeState {
  NodeMapping mapping;
  std::optional<ObservedEntry> observed;  // what the working-tree scan saw; none for a stored side
  NodeFlags flags;
  storage::Address address{};
  std::uint16_t mode = 0;
};

struct NodeChange {
  ChangeAction action = ChangeAction::Keep;
  ChangeFlags flags;
  NodeChangeState from;
  NodeChangeState to;
};

// Turns a change list into the way back: reversed, each record inverted (sides swapped, adds and
// copies become deletes and the other way round, only the modify flag kept).
void invert_changes(std::vector<NodeChange>& changes);

std::string change_action_text(ChangeAction action);
// "Flags(Conflict | ConflictMine)", uncovered bits in lower-case hex.
std::string change_flags_text(ChangeFlags flags);
std::string observed_text(const std::optional<ObservedEntry>& observed);

}  // namespace murv::revision
