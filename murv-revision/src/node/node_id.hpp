#pragma once

#include <cstdint>

namespace murv::revision {

// A node's number within one revision state: block index in the high 23 bits, slot in the low 9.
using NodeId = std::uint32_t;

inline constexpr NodeId kNoNode = 0xFFFFFFFFu;
inline constexpr NodeId kRootNode = 0;
inline constexpr std::uint32_t kNodeSlotsPerBlock = 512;
inline constexpr std::uint32_t kNodeSlotBits = 9;

constexpr std::uint32_t node_block_index(NodeId id) { return id >> kNodeSlotBits; }
constexpr std::uint32_t node_slot(NodeId id) { return id & (kNodeSlotsPerBlock - 1); }
constexpr NodeId make_node_id(std::uint32_t block_index, std::uint32_t slot) {
  return (block_index << kNodeSlotBits) | (slot & (kNodeSlotsPerBlock - 1));
}

// The root is never a child, so a `child` of 0 means "none" just like kNoNode.
constexpr bool names_a_child(NodeId child) { return child != kRootNode && child != kNoNode; }

}  // namespace murv::revision
