#pragma once
// Removes a node of a state and, when asked, everything below it: children before their
// parent, each child in a task of its own. The parent's child list is left to the caller.

#include <cstdint>
#include <functional>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/state/read_state.hpp"
#include "murv-revision/src/state/revision_state.hpp"
#include "murv-revision/src/state/store_access.hpp"

namespace murv::revision {

struct DiscardCounts {
  std::uint64_t file_count = 0;       // files and links
  std::uint64_t directory_count = 0;  // everything else

  friend bool operator==(const DiscardCounts&, const DiscardCounts&) = default;
};

// Called once for every discarded node with its id and flags, from any task; may be empty.
using DiscardObserver = std::function<void(NodeId, std::uint16_t flags)>;

base::Task<StateResult<DiscardCounts>> discard_node_task(RevisionStateHandle state, StoreAccessHandle store,
                                                         NodeId node, bool descend, bool free_slots,
                                                         DiscardObserver observer);

}  // namespace murv::revision
