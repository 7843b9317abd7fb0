#include "murv-revision/src/diff/diff_stream.hpp"

#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_read.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::revision {

namespace {

std::uint16_t change_flags_of(std::uint16_t node_flags) {
  auto all = [&](std::uint16_t mask) { return (node_flags & mask) == mask; };
  std::uint16_t flags = 0;
  if (all(NodeFlags::Dirty)) flags |= ChangeFlags::Dirty;
  if (all(NodeFlags::Staged)) flags |= ChangeFlags::Staged;
  if (all(0x0410)) flags |= ChangeFlags::Merge;
  if (all(0x0c10)) flags |= ChangeFlags::Conflict;
  if (all(0x1c10)) flags |= ChangeFlags::ConflictResolved;
  if (all(0x2410)) flags |= ChangeFlags::ConflictMine;
  if (all(0x4410)) flags |= ChangeFlags::ConflictTheirs;
  return flags;
}

bool names_a_node(NodeId id) { return id != 0 && id != kNoNode; }

// Every node below `root` (in its side's state) as a change of `action`, the other side
// taken from `template_side` with the node's own path.
base::Task<StateResult<void>> send_subtree_changes(const NodeChangeState& root, const NodeChangeState& template_side,
                                                   ChangeAction action, const DiffSender& sender) {
  auto children = co_await list_children(root.mapping.state, root.mapping.store, root.mapping.node);
  if (!children) co_return std::unexpected(std::move(children.error()));
  for (NodeId child : children->ids) {
    auto node = co_await read_node(children->state, children->store, child);
    if (!node) co_return std::unexpected(std::move(node.error()));
    auto name = co_await read_node_name(children->state, children->store, child);
    if (!name) co_return std::unexpected(std::move(name.error()));
    RepoPath path = joined_shared_path(root.mapping.path, *name);
    NodeChangeState side = side_of_node(NodeMapping{children->store, children->state, path, child}, *node);
    NodeChangeState other = template_side;
    other.mapping.path = path;
    other.mapping.node = kNoNode;
    other.flags = 0;
    other.address = storage::Address{};
    other.mode = 0;
    NodeChange change{action, change_flags_of(node->flags), action == ChangeAction::Delete ? side : other,
                      action == ChangeAction::Delete ? other : side};
    if (auto sent = co_await sender.send(std::move(change)); !sent) co_return sent;
    if (NodeFlags{node->flags}.is_directory()) {
      if (auto below = co_await send_subtree_changes(side, template_side, action, sender); !below) co_return below;
    }
  }
  co_return StateResult<void>{};
}

}  // namespace

base::Task<StateResult<void>> DiffSender::send(NodeChange change) const {
  auto sent = co_await sender_.send(std::move(change));
  if (!sent) co_return std::unexpected(error_set::internal_error_from_text<StateError>(kDiffReceiverDropped));
  co_return StateResult<void>{};
}

base::Task<StateResult<void>> send_node_change(NodeChangeState from, NodeChangeState to, const DiffSender& sender,
                                               std::uint16_t extra_flags, ChangeAction action) {
  const bool both_roots = from.mapping.node == 0 && to.mapping.node == 0;
  bool directory = true;  // between two roots the action alone decides the expansion
  if (!both_roots) {
    const NodeChangeState* primary = names_a_node(to.mapping.node)     ? &to
                                     : names_a_node(from.mapping.node) ? &from
                                                                       : nullptr;
    Node primary_node{};
    if (primary != nullptr) {
      // A node that cannot be read fails the diff: a change left out would read as no change.
      auto read = co_await read_node(primary->mapping.state, primary->mapping.store, primary->mapping.node);
      if (!read) co_return std::unexpected(std::move(read.error()));
      primary_node = *read;
    }
    Node deciding = primary_node;
    if (action == ChangeAction::Delete && primary != &from && names_a_node(from.mapping.node)) {
      auto read = co_await read_node(from.mapping.state, from.mapping.store, from.mapping.node);
      if (!read) co_return std::unexpected(std::move(read.error()));
      deciding = *read;
    }
    directory = NodeFlags{deciding.flags}.is_directory();
    NodeChange change{action, static_cast<std::uint16_t>(change_flags_of(primary_node.flags) | extra_flags), from, to};
    if (auto sent = co_await sender.send(std::move(change)); !sent) co_return sent;
  }
  if (!directory) co_return StateResult<void>{};
  if (action == ChangeAction::Add) {
    if (to.mapping.node == kNoNode) co_return StateResult<void>{};
    co_return co_await send_subtree_changes(to, from, action, sender);
  }
  if (action == ChangeAction::Delete) {
    if (from.mapping.node != kNoNode) co_return co_await send_subtree_changes(from, to, action, sender);
    if (to.mapping.node != kNoNode) co_return co_await send_subtree_changes(to, from, action, sender);
  }
  co_return StateResult<void>{};
}

base::Task<StateResult<std::vector<NodeChange>>> DiffStream::collect(DiffStream stream) {
  std::vector<NodeChange> changes;
  while (auto change = co_await stream.recv()) changes.push_back(std::move(*change));
  auto joined = co_await join(std::move(stream));
  if (!joined) co_return std::unexpected(std::move(joined.error()));
  co_return changes;
}

base::Task<DiffStream::TaskResult> DiffStream::drain(DiffStream stream) {
  while (co_await stream.recv()) {
  }
  co_return co_await join(std::move(stream));
}

base::Task<DiffStream::TaskResult> DiffStream::join(DiffStream stream) {
  if (!stream.task_) co_return DiffTallies{};
  auto ended = co_await stream.task_->join();
  stream.task_.reset();
  if (!ended) co_return std::unexpected(storage::task_failed_error<StateError>(ended.error(), "Diff task failed"));
  co_return std::move(*ended);
}

base::Task<void> DiffStream::stop(DiffStream stream) {
  stream.receiver_.close();
  if (stream.task_) (void)co_await stream.task_->join();
}

base::Task<StateResult<bool>> DiffStream::any_change_at_or_below(DiffStream stream, RepoPath path) {
  const std::string_view wanted = path.folded();
  while (auto change = co_await stream.recv()) {
    const std::string_view found = change->main_side().mapping.path.folded();
    const bool below = wanted.empty() || found == wanted ||
                       (found.size() > wanted.size() && found[wanted.size()] == '/' && found.starts_with(wanted));
    if (below) {
      co_await stop(std::move(stream));
      co_return true;
    }
  }
  auto joined = co_await join(std::move(stream));
  if (!joined) co_return std::unexpected(std::move(joined.error()));
  co_return false;
}

}  // namespace murv::revision
