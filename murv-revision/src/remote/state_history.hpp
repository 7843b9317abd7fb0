#pragma once

#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/object/immutable_objects.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"

namespace murv::revision {

// The local walk stops here; a longer history is not needed by its users.
inline constexpr std::size_t kLocalHistoryLimit = 100;

// The chain of states back from `start` (its own hash first, then its parent's ...): read locally
// while the local store holds the states, then from the remote's revision list. When the remote
// cannot continue the chain, the local part is the answer; a local record that cannot be read
// (other than by being absent) is an error.
base::Task<ObjectResult<std::vector<Hash>>> list_state_history(RepositoryContextHandle repository, Hash start);

// Keeps each received state data record that is 320 bytes long and hashes to its state hash;
// the others are skipped.
base::Task<void> cache_received_states(RepositoryContextHandle repository, std::vector<RevisionListItem> items);

}  // namespace murv::revision
