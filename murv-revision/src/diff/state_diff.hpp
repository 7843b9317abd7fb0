#pragma once
// The diff of two revision states: both trees walked together, children paired by
// name hash, unchanged subtrees (equal addresses) never entered, and every change
// streamed through a bounded channel as it is found.

#include <atomic>
#include <memory>
#include <vector>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-revision/src/diff/diff_stream.hpp"

namespace murv::revision {

// At most this many diff subtasks run at once in the whole process.
inline constexpr std::uint64_t kDiffTaskPermits = 1000;
base::Semaphore& diff_task_limit();

// One node of each side whose children are compared; for two files, the files themselves.
struct DiffWorkItem {
  NodeChangeState from;
  NodeChangeState to;
  RepoPath from_dir_path;
  RepoPath to_dir_path;
  std::uint32_t depth = 0;
};

struct DiffRun {
  DiffSender sender;
  std::atomic<std::uint64_t> directories_compared{0};
  std::atomic<std::uint64_t> entries_examined{0};

  explicit DiffRun(DiffSender s) : sender(std::move(s)) {}
};

// Compares one item, sends its changes and answers the child items that may differ.
base::Task<StateResult<std::vector<DiffWorkItem>>> compare_work_item(DiffWorkItem item, std::shared_ptr<DiffRun> run);

// Walks the two sides from their start nodes, fanning out over subtrees.
base::Task<StateResult<DiffTallies>> run_state_diff(NodeChangeState from, NodeChangeState to, DiffSender sender);

// The diff of two states below `start` (the root when empty), as a stream.
DiffStream diff_states(StoreAccessHandle from_store, RevisionStateHandle from_state, NodeId from_node,
                       StoreAccessHandle to_store, RevisionStateHandle to_state, NodeId to_node,
                       RepoPath start = RepoPath());

// The whole diff collected, moves paired and ordered by path.
base::Task<StateResult<std::vector<NodeChange>>> diff_sides(StoreAccessHandle from_store,
                                                            RevisionStateHandle from_state,
                                                            StoreAccessHandle to_store,
                                                            RevisionStateHandle to_state);

}  // namespace murv::revision
