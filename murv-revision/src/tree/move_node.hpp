#pragma once

#include <optional>
#include <string>

#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {

// Gives a node a new name (and the name's hash) in place.
base::Task<StateResult<void>> rename_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                          std::string name);

// Moves a node under another directory, optionally renaming it. A node is never moved below
// itself, and the root never moves.
base::Task<StateResult<void>> move_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                        NodeId new_parent, std::optional<std::string> new_name);

// Takes a node without children out of its parent's child list and frees its slot. A node
// already freed is refused, so its slot never stands on the free list twice.
base::Task<StateResult<void>> free_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

}  // namespace murv::revision
