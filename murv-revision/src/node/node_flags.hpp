#pragma once

#include <cstdint>
#include <string>

namespace murv::revision {

// What a node is and what is pending on it. Dirty and Staged share the action bits.
struct NodeFlags {
  std::uint16_t bits = 0;

  static constexpr std::uint16_t NoFlags = 0x0000;
  static constexpr std::uint16_t File = 0x0001;
  static constexpr std::uint16_t Link = 0x0002;
  static constexpr std::uint16_t ExternalNameDeprecated = 0x0004;
  static constexpr std::uint16_t Dirty = 0x0008;
  static constexpr std::uint16_t Staged = 0x0010;
  static constexpr std::uint16_t StagedModify = 0x0030;
  static constexpr std::uint16_t StagedAdd = 0x0050;
  static constexpr std::uint16_t StagedDelete = 0x0090;
  static constexpr std::uint16_t StagedMove = 0x0110;
  static constexpr std::uint16_t StagedCopy = 0x0210;
  static constexpr std::uint16_t StagedMerge = 0x0410;
  static constexpr std::uint16_t StagedMergeConflict = 0x0C10;
  static constexpr std::uint16_t StagedMergeResolved = 0x1C10;
  static constexpr std::uint16_t StagedMergeMine = 0x2410;
  static constexpr std::uint16_t StagedMergeTheirs = 0x4410;
  static constexpr std::uint16_t StagedBits = 0x7FF0;
  static constexpr std::uint16_t StagedMergeBits = 0x7C10;
  static constexpr std::uint16_t ActionBits = 0x03E0;
  static constexpr std::uint16_t MergeBits = 0x7C00;
  static constexpr std::uint16_t DirtyModify = 0x0028;
  static constexpr std::uint16_t DirtyAdd = 0x0048;
  static constexpr std::uint16_t DirtyDelete = 0x0088;
  static constexpr std::uint16_t DirtyMove = 0x0108;
  static constexpr std::uint16_t DirtyCopy = 0x0208;
  static constexpr std::uint16_t DirtyBits = 0x03E8;
  static constexpr std::uint16_t Discarded = 0x8000;

  constexpr bool has_all(std::uint16_t mask) const { return (bits & mask) == mask; }
  constexpr bool has_any(std::uint16_t mask) const { return (bits & mask) != 0; }
  constexpr bool is_file() const { return has_any(File); }
  constexpr bool is_link() const { return has_any(Link); }
  constexpr bool is_directory() const { return !has_any(File | Link); }
  constexpr bool is_discarded() const { return has_any(Discarded); }

  friend constexpr bool operator==(NodeFlags, NodeFlags) = default;
};

// "NodeFlags(Staged | StagedModify)"; bits no name covers follow in lower-case hex.
std::string node_flags_text(NodeFlags flags);

// The flags a node keeps when its children no longer need Dirty and/or Staged.
constexpr std::uint16_t flags_after_clearing(std::uint16_t flags, bool clear_dirty, bool clear_staged) {
  if (clear_dirty) flags &= (flags & NodeFlags::Staged) ? 0xFFF7 : 0xFC07;
  if (clear_staged) flags &= (flags & NodeFlags::Dirty) ? 0x83EF : 0x8007;
  return flags;
}

// Only a plain staged node (no action, merge or Link bit) may lose Staged on behalf of its children.
constexpr bool may_clear_staged_of(std::uint16_t flags) { return (flags & 0x7FF2) == NodeFlags::Staged; }

}  // namespace murv::revision
