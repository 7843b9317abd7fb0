#pragma once
// The states a working-copy instance's anchors point to.

#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {

struct AnchoredState {
  RevisionStateHandle current;
  RevisionStateHandle staged;  // null when nothing is staged apart from the current state
  BranchId branch_id{};
};

// Reads the current state (empty when the instance has none yet) and the staged state. A staged
// anchor that cannot be read counts as nothing staged; a staged state that cannot be read fails.
base::Task<StateResult<AnchoredState>> load_anchored_state(RepositoryContextHandle repository,
                                                           StoreAccessHandle store);

}  // namespace murv::revision
