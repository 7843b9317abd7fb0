#include "murv-revision/src/node/node_change.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <utility>

#include "murv-revision/src/node/flag_text.hpp"

namespace murv::revision {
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
  const bool conflicted = (change.flags.bits & ChangeFlags::Conflict) == ChangeFlags::Conflict;
  const bool staged_delete = change.to.flags.has_all(NodeFlags::StagedDelete);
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
  change.flags.bits &= ChangeFlags::Modify;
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

std::string change_flags_text(ChangeFlags flags) { return named_bits_text("Flags", kNamedFlags, flags.bits); }

std::string observed_text(const std::optional<ObservedEntry>& observed) {
  if (!observed) return "None";
  if (std::holds_alternative<ObservedNotExist>(*observed)) return "Some(NotExist)";
  if (std::holds_alternative<ObservedDirectory>(*observed)) return "Some(Directory)";
  const auto& file = std::get<ObservedFile>(*observed);
  return fmt::format("Some(File {{ executable: {}, size: {}, mtime: {} }})", file.executable, file.size, file.mtime);
}

}  // namespace murv::revision
