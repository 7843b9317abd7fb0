#pragma once

#include <vector>

#include "murv-revision/src/state/delta_block.hpp"
#include "murv-revision/src/state/read_state.hpp"
#include "murv-revision/src/state/state_metadata.hpp"

namespace murv::revision {

// The hash of a stored node block's name table, read without decoding the block; an
// inline-name block has none (zero).
base::Task<StateResult<storage::Hash>> read_name_table_hash(StoreAccessHandle store, storage::Hash block);

// The hashes of the stored file-metadata blocks, in list order.
base::Task<StateResult<std::vector<storage::Hash>>> file_metadata_block_hashes(RevisionStateHandle state,
                                                                               StoreAccessHandle store);

// The delta block of the commit that made this state; empty when it has none.
base::Task<StateResult<std::vector<DeltaEntry>>> read_delta_block(RevisionStateHandle state, StoreAccessHandle store);

// What the state's metadata blob records; all defaults when it has none.
base::Task<StateResult<StateMetadata>> read_state_metadata(RevisionStateHandle state, StoreAccessHandle store);
// The branch the metadata records, or zero; never fails.
base::Task<BranchId> state_branch(RevisionStateHandle state, StoreAccessHandle store);

// Moves the root node's size and content hash into the tree header when a commit ends. The tree
// header is read first, so a failed read leaves the root node as it was.
base::Task<StateResult<void>> update_tree_root(RevisionStateHandle state, StoreAccessHandle store);

}  // namespace murv::revision
