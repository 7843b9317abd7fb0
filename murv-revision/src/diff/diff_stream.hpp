#pragma once
// The bounded channel through which a diff's producers hand NodeChanges to their
// one consumer, with the handle of the producing task.

#include <cstdint>
#include <optional>
#include <vector>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/diff/node_change.hpp"
#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {

inline constexpr std::size_t kDiffChannelCapacity = 1000;
inline constexpr std::string_view kDiffReceiverDropped = "Diff receiver dropped";

struct DiffTallies {
  std::uint64_t directories_compared = 0;
  std::uint64_t entries_examined = 0;
};

class DiffSender {
 public:
  explicit DiffSender(base::Sender<NodeChange> sender) : sender_(std::move(sender)) {}
  // Waits for room; fails with "Diff receiver dropped" once the consumer is gone.
  base::Task<StateResult<void>> send(NodeChange change) const;

 private:
  mutable base::Sender<NodeChange> sender_;
};

class DiffStream {
 public:
  using TaskResult = StateResult<DiffTallies>;
  DiffStream(base::Receiver<NodeChange> receiver, std::optional<base::JoinHandle<TaskResult>> task)
      : receiver_(std::move(receiver)), task_(std::move(task)) {}

  // The next change; none once every producer is done and the channel is empty.
  base::Task<std::optional<NodeChange>> recv() { return receiver_.recv(); }

  // Every change in arrival order, then the producer's result.
  static base::Task<StateResult<std::vector<NodeChange>>> collect(DiffStream stream);
  static base::Task<TaskResult> drain(DiffStream stream);
  static base::Task<TaskResult> join(DiffStream stream);
  // Closes the channel, then waits for the producer and ignores how it ended.
  static base::Task<void> stop(DiffStream stream);
  // Whether any change lies at `path` or below it (the root holds every path).
  static base::Task<StateResult<bool>> any_change_at_or_below(DiffStream stream, RepoPath path);

 private:
  base::Receiver<NodeChange> receiver_;
  std::optional<base::JoinHandle<TaskResult>> task_;
};

// Starts `body(sender)` as the producing task of a new stream.
template <class Body>
DiffStream spawn_diff_stream(std::size_t capacity, Body body) {
  auto [sender, receiver] = base::channel<NodeChange>(capacity);
  auto task = base::spawn(body(DiffSender(std::move(sender))));
  return DiffStream(std::move(receiver), std::move(task));
}

// Sends the change of a pair of sides with the flags its node carries, and for an added
// or deleted directory one change per node below it. A node that cannot be read fails.
base::Task<StateResult<void>> send_node_change(NodeChangeState from, NodeChangeState to, const DiffSender& sender,
                                               std::uint16_t extra_flags, ChangeAction action);

}  // namespace murv::revision
