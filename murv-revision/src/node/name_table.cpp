#include "murv-revision/src/node/name_table.hpp"

#include <algorithm>
#include <cstring>

namespace murv::revision {

bool compact_name_table(NodeSlotCounters& counters, std::span<Node, kNodeSlotsPerBlock> slots,
                        base::HeapBuf& names) {
  if ((counters.flags & (kBlockFlagNamesAppended | kBlockFlagSlotFreed)) != kBlockFlagNamesAppended) return false;
  if (names.len() == 0) return false;

  base::HeapBuf compacted(names.allocator());
  base::heapbuf_set_capacity(compacted, names.capacity());
  const std::uint32_t handed_out = std::min(counters.slots_used, kNodeSlotsPerBlock);
  for (std::uint32_t slot = 0; slot < handed_out; ++slot) {
    Node& node = slots[slot];
    if (node.node_flags().is_discarded()) continue;
    if (std::uint64_t{node.name_offset} + node.name_length > names.len()) continue;  // keeps its old offset
    const std::uint64_t at = compacted.len();
    const std::uint64_t needed = at + node.name_length;
    if (needed > compacted.capacity()) {
      base::heapbuf_set_capacity(compacted, std::max(needed, compacted.capacity() * 2));
    }
    if (node.name_length != 0) std::memcpy(compacted.data() + at, names.data() + node.name_offset, node.name_length);
    compacted.set_len(needed);
    node.name_offset = static_cast<std::uint32_t>(at);
  }
  names = std::move(compacted);
  counters.flags &= 0x1000B;
  return true;
}

}  // namespace murv::revision
