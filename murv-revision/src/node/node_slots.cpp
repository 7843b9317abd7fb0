#include "murv-revision/src/node/node_slots.hpp"

namespace murv::revision {

FreedSlot free_node_slot(NodeSlotCounters& counters, std::span<Node, kNodeSlotsPerBlock> slots,
                         std::uint32_t block_index, std::uint32_t slot) {
  FreedSlot outcome{.regained_room = block_is_full(counters)};
  Node& node = slots[slot % kNodeSlotsPerBlock];
  node.flags = NodeFlags::Discarded;
  node.child = 0;
  node.address = {};
  node.sibling = counters.free_count != 0 ? counters.free_head : kNoNode;
  counters.free_head = slot % kNodeSlotsPerBlock;
  counters.free_count += 1;
  counters.flags |= kBlockFlagSlotFreed;

  const std::uint32_t kept = block_index == 0 ? 1 : 0;  // the root slot is never freed
  if (counters.slots_used == counters.free_count + kept) {
    counters.slots_used = kept;
    counters.free_count = 0;
    counters.free_head = 0;
  }
  return outcome;
}

}  // namespace murv::revision
