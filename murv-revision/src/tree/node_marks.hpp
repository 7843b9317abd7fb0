#pragma once

#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {

// Sets a node's staged action (keeping a staged merge it has) and marks every ancestor Staged,
// up to the first one that already is. Without `force` a node that already holds every given
// bit is left alone.
base::Task<StateResult<void>> set_node_staged_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                    std::uint16_t flags, bool force);
// The same for the dirty action and Dirty.
base::Task<StateResult<void>> set_node_dirty_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                   std::uint16_t flags, bool force);
base::Task<StateResult<void>> set_node_staged_and_dirty_flags(RevisionStateHandle state, StoreAccessHandle store,
                                                              NodeId id, std::uint16_t staged, std::uint16_t dirty);
// Takes a node's dirty marks away and clears each ancestor left without a dirty child.
base::Task<StateResult<void>> clear_node_dirty_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

// From `id` towards the root, takes Dirty and Staged away from each node none of whose children
// still carries them; once a flag must stay, no ancestor loses it.
base::Task<StateResult<void>> clear_ancestor_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

}  // namespace murv::revision
