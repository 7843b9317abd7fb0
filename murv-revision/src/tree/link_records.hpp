#pragma once

#include <vector>

#include "murv-revision/src/node/node_id.hpp"
#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {

// The stored link list of a state (not the state's cached one); empty when it has none.
base::Task<StateResult<std::vector<LinkRecord>>> read_stored_link_list(RevisionStateHandle state,
                                                                       StoreAccessHandle store);
// The state's links: its cached list when it has one, else the stored list (not installed).
base::Task<StateResult<std::vector<LinkRecord>>> load_link_list(RevisionStateHandle state, StoreAccessHandle store);
// The first record of (link, node); LinkNotFound when there is none.
base::Task<StateResult<LinkRecord>> find_link_record(RevisionStateHandle state, StoreAccessHandle store,
                                                     LinkId link, NodeId node);

// Edits of the cached link list (installed on first use); the state writer stores it. A link id
// has one signature: a record contradicting it is refused.
base::Task<StateResult<void>> add_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkRecord record);
base::Task<StateResult<void>> update_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkId link,
                                                 NodeId node, BranchId branch, storage::Hash signature);
base::Task<StateResult<void>> remove_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkId link,
                                                 NodeId node);

// Points a Link node at another state of its repository, together with its link record. The
// record is changed first, so a missing record leaves the node as it was.
base::Task<StateResult<void>> set_link_node_address(RevisionStateHandle state, StoreAccessHandle store, NodeId node,
                                                    StateHash linked_state, LinkId link, BranchId branch);

base::Task<StateResult<std::vector<LinkMergeEntry>>> read_link_merge_state(RevisionStateHandle state,
                                                                           StoreAccessHandle store);
base::Task<StateResult<void>> write_link_merge_state(RevisionStateHandle state, StoreAccessHandle store,
                                                     std::vector<LinkMergeEntry> entries);

}  // namespace murv::revision
