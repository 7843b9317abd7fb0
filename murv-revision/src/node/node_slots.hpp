#pragma once

#include <cstdint>
#include <span>

#include "murv-revision/src/node/node.hpp"

namespace murv::revision {

// The first 16 bytes of a node block header: the part that the free-slot list lives in.
struct NodeSlotCounters {
  std::uint32_t flags = 0;
  std::uint32_t slots_used = 0;  // slots below it were handed out at least once
  std::uint32_t free_count = 0;
  std::uint32_t free_head = 0;   // valid while free_count > 0

  friend bool operator==(const NodeSlotCounters&, const NodeSlotCounters&) = default;
};

inline constexpr std::uint32_t kBlockFlagNamesAppended = 0x4;
inline constexpr std::uint32_t kBlockFlagSlotFreed = 0x8;

constexpr bool block_is_full(const NodeSlotCounters& counters) {
  return counters.free_count == 0 && counters.slots_used == kNodeSlotsPerBlock;
}

struct FreedSlot {
  bool regained_room = false;  // the block was full before: the state writer relinks it
};

// Puts `slot` on the block's free list; the caller holds the block's write lock and then marks the
// block modified. When every handed-out slot is free the block starts over (block 0 keeps its root).
FreedSlot free_node_slot(NodeSlotCounters& counters, std::span<Node, kNodeSlotsPerBlock> slots,
                         std::uint32_t block_index, std::uint32_t slot);

}  // namespace murv::revision
