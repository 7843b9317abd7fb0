#pragma once

#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/state/revision_state.hpp"
#include "murv-revision/src/state/store_access.hpp"

namespace murv::revision {

template <class T>
using StateResult = error_set::Result<T, StateError>;

// The state a state hash names: only its header is read; the zero hash is the empty state.
base::Task<StateResult<RevisionStateHandle>> read_state_data(StateHash hash, StoreAccessHandle store);

// The state's tree header, read once and kept; a state without a tree gets a new one.
base::Task<StateResult<TreeHeader>> read_tree_header(RevisionStateHandle state, StoreAccessHandle store);

// The hashes of a state's top-level parts: link list, metadata, tree header, node block list,
// file-metadata block list, delta block, the old name table when there is one, and the state itself.
base::Task<StateResult<std::vector<storage::Hash>>> state_part_hashes(RevisionStateHandle state,
                                                                      StoreAccessHandle store);

}  // namespace murv::revision
