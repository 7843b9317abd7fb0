#pragma once

#include <span>

#include "murv-base/src/allocator/heapbuf/heapbuf.hpp"
#include "murv-revision/src/node/node_slots.hpp"

namespace murv::revision {

// Drops the bytes that replaced names left behind before the block is written: names are copied
// in slot order into a new buffer from the same allocator. Runs only after appends and while no
// slot was freed since the block was loaded. The caller holds the block's write lock; true when the
// block changed (set its modified flag).
bool compact_name_table(NodeSlotCounters& counters, std::span<Node, kNodeSlotsPerBlock> slots,
                        base::HeapBuf& names);

}  // namespace murv::revision
