#include "murv-revision/src/discard/discard_node.hpp"

#include <optional>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_allocation.hpp"
#include "murv-revision/src/tree/node_read.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::revision {

base::Task<StateResult<DiscardCounts>> discard_node_task(RevisionStateHandle state, StoreAccessHandle store,
                                                         NodeId node, bool descend, bool free_slots,
                                                         DiscardObserver observer) {
  auto record = co_await read_node(state, store, node);
  if (!record) co_return std::unexpected(std::move(record.error()));
  const NodeFlags flags{record->flags};
  const bool leaf = flags.is_file() || flags.is_link();
  DiscardCounts sums;
  if (descend && !leaf) {
    // The whole chain is read (and checked) before any child goes, so a child that frees its
    // slot cannot disturb the walk.
    auto children = co_await child_ids(state, store, node);
    if (!children) co_return std::unexpected(std::move(children.error()));
    base::JoinSet<StateResult<DiscardCounts>> tasks;
    for (NodeId child : *children) {
      tasks.spawn(discard_node_task(state, store, child, true, free_slots, observer));
    }
    std::optional<base::JoinError> lost;
    while (auto done = co_await tasks.join_next()) {
      if (!*done) {
        lost = done->error();
        continue;
      }
      if (!**done) co_return std::unexpected(std::move((**done).error()));  // dropping the set cancels the rest
      sums.file_count += (**done)->file_count;
      sums.directory_count += (**done)->directory_count;
    }
    if (lost) co_return std::unexpected(storage::task_failed_error<StateError>(*lost, "Discard node task"));
  }
  if (observer) observer(node, record->flags);
  if (free_slots) {
    auto released = co_await release_node_slot(state, store, node);
    if (!released) co_return std::unexpected(std::move(released.error()));
  }
  (leaf ? sums.file_count : sums.directory_count) += 1;
  co_return sums;
}

}  // namespace murv::revision
