#pragma once

#include <string>

#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {

// A copy of one node record; free and never-used slots are copied as they are.
base::Task<StateResult<Node>> read_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

// A node's name, copied out of its block's name table and checked (range, UTF-8, name rules).
// Names are always copied, so that no block lock outlives the call.
base::Task<StateResult<std::string>> read_node_name(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

// The checked name of a slot of a block whose names are loaded; the caller holds a block lock.
StateResult<std::string> slot_name(const NodeBlock& block, std::uint32_t slot);

}  // namespace murv::revision
