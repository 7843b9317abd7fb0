#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace murv::revision {

enum class ChangeAction : std::uint16_t { Keep = 0, Add = 1, Delete = 2, Move = 3, Copy = 4, Graft = 5 };

inline constexpr std::size_t kDeltaEntrySize = 12;
inline constexpr std::uint16_t kDeltaModified = 0x1;
inline constexpr std::uint16_t kDeltaMerged = 0x2;

// One node a commit changed: node u32, reserved u32, action u16, flags u16.
struct DeltaEntry {
  std::uint32_t node = 0;
  std::uint16_t action = 0;
  std::uint16_t flags = 0;
  friend bool operator==(const DeltaEntry&, const DeltaEntry&) = default;
};

// The entry a commit records for a node with these node flags.
DeltaEntry delta_entry_for(std::uint32_t node, std::uint16_t node_flags);

// Whole 12-byte entries only; a shorter tail is ignored.
std::vector<DeltaEntry> decode_delta_block(std::span<const std::uint8_t> bytes);
void append_delta_entry(std::vector<std::uint8_t>& block, const DeltaEntry& entry);

}  // namespace murv::revision
