#pragma once

#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {

// Takes a free slot for a new node (its record zeroed): from the block heading the free-block
// list without any permit, else, under the state's allocation permit, from the last block or a
// new block, which then heads the list.
base::Task<StateResult<NodeId>> allocate_node_slot(RevisionStateHandle state, StoreAccessHandle store);

// Gives a slot back to its block's free list, under the allocation permit. A slot already free
// is left alone, so that it never stands on the list twice.
base::Task<StateResult<void>> release_node_slot(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

// Under the caller's write lock of `block`: frees one slot. False when it was already free.
bool free_slot_locked(NodeBlock& block, std::uint64_t index, std::uint32_t slot);

}  // namespace murv::revision
