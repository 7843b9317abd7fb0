#include "murv-revision/src/diff/state_diff.hpp"

#include <algorithm>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "murv-revision/src/tree/node_read.hpp"
#include "murv-revision/src/walk/fan_out.hpp"

namespace murv::revision {

namespace {

constexpr std::string_view kLogTarget = "murv_revision::state::diff";

struct SideEntry {
  std::uint64_t name_hash;
  NodeId id;
};

struct SideList {
  StoreAccessHandle store;
  RevisionStateHandle state;
  std::vector<SideEntry> entries;  // ascending by name hash
};

bool names_a_node(NodeId id) { return id != 0 && id != kNoNode; }

// A node that does not exist reads as nothing; any other failure is the diff's failure.
base::Task<StateResult<std::optional<Node>>> read_side_node(const NodeMapping& side) {
  if (side.node == kNoNode) co_return std::optional<Node>();
  auto node = co_await read_node(side.state, side.store, side.node);
  if (!node) co_return std::unexpected(std::move(node.error()));
  co_return std::optional<Node>(*node);
}

base::Task<StateResult<SideList>> list_side(const NodeMapping& side) {
  SideList list{side.store, side.state, {}};
  if (side.node == kNoNode) co_return list;
  auto children = co_await target_child_hashes(side.state, side.store, side.node, false, true);
  if (!children) co_return std::unexpected(std::move(children.error()));
  list.store = children->store;
  list.state = children->state;
  list.entries.reserve(children->ids.size());
  for (std::size_t i = 0; i < children->ids.size(); ++i) {
    list.entries.push_back(SideEntry{children->name_hashes[i], children->ids[i]});
  }
  std::sort(list.entries.begin(), list.entries.end(),
            [](const SideEntry& a, const SideEntry& b) { return a.name_hash < b.name_hash; });
  co_return list;
}

struct ChildRead {
  Node node;
  RepoPath path;
};

// A child's node and path; none when its name cannot be read (it is passed over).
base::Task<StateResult<std::optional<ChildRead>>> read_child_entry(const SideList& list, const SideEntry& entry,
                                                                   const RepoPath& directory) {
  auto node = co_await read_node(list.state, list.store, entry.id);
  if (!node) co_return std::unexpected(std::move(node.error()));
  auto name = co_await read_node_name(list.state, list.store, entry.id);
  if (!name) {
    MURV_LOG_WARN(kLogTarget, "Skipping node {} with invalid name: {}", entry.id, name.error().message());
    co_return std::optional<ChildRead>();
  }
  co_return ChildRead{*node, joined_shared_path(directory, *name)};
}

NodeChangeState absent_side(const SideList& list, RepoPath path) {
  return NodeChangeState{NodeMapping{list.store, list.state, std::move(path), kNoNode}, std::nullopt, 0, {}, 0};
}

NodeChangeState absent_side(const NodeChangeState& like, RepoPath path) {
  return NodeChangeState{NodeMapping{like.mapping.store, like.mapping.state, std::move(path), kNoNode},
                         std::nullopt, 0, {}, 0};
}

enum class Kind : std::uint8_t { Directory, File, Link };
Kind kind_of(const Node& node) {
  const NodeFlags flags{node.flags};
  return flags.is_file() ? Kind::File : flags.is_link() ? Kind::Link : Kind::Directory;
}

class ItemComparison {
 public:
  ItemComparison(DiffWorkItem item, std::shared_ptr<DiffRun> run) : item_(std::move(item)), run_(std::move(run)) {}

  base::Task<StateResult<std::vector<DiffWorkItem>>> compare() {
    if (auto built = co_await build_child_lists(); !built) co_return std::unexpected(std::move(built.error()));
    run_->directories_compared.fetch_add(1, std::memory_order_relaxed);
    std::size_t next_to = 0;
    for (const SideEntry& current : from_.entries) {
      run_->entries_examined.fetch_add(1, std::memory_order_relaxed);
      auto child = co_await read_child_entry(from_, current, item_.from_dir_path);
      if (!child) co_return std::unexpected(std::move(child.error()));
      if (!*child) continue;
      while (next_to < to_.entries.size() && to_.entries[next_to].name_hash < current.name_hash) {
        if (auto sent = co_await emit_to_only(to_.entries[next_to++]); !sent) co_return std::unexpected(sent.error());
      }
      if (next_to < to_.entries.size() && to_.entries[next_to].name_hash == current.name_hash) {
        auto matched = co_await compare_matched(current, std::move(**child), to_.entries[next_to++]);
        if (!matched) co_return std::unexpected(std::move(matched.error()));
      } else if (auto sent = co_await emit_from_only(current, std::move(**child)); !sent) {
        co_return std::unexpected(std::move(sent.error()));
      }
    }
    while (next_to < to_.entries.size()) {
      if (auto sent = co_await emit_to_only(to_.entries[next_to++]); !sent) co_return std::unexpected(sent.error());
    }
    co_return std::move(below_);
  }

 private:
  base::Task<StateResult<void>> build_child_lists() {
    auto from_node = co_await read_side_node(item_.from.mapping);
    if (!from_node) co_return std::unexpected(std::move(from_node.error()));
    auto to_node = co_await read_side_node(item_.to.mapping);
    if (!to_node) co_return std::unexpected(std::move(to_node.error()));
    const bool from_file = *from_node && NodeFlags{(*from_node)->flags}.is_file();
    const bool to_file = *to_node && NodeFlags{(*to_node)->flags}.is_file();
    if (from_file || to_file) {
      // The two nodes themselves, compared as the children of their folder.
      from_ = SideList{item_.from.mapping.store, item_.from.mapping.state, {}};
      to_ = SideList{item_.to.mapping.store, item_.to.mapping.state, {}};
      if (*from_node && names_a_node(item_.from.mapping.node)) {
        from_.entries.push_back({(*from_node)->name_hash, item_.from.mapping.node});
      }
      if (*to_node && names_a_node(item_.to.mapping.node)) {
        to_.entries.push_back({(*to_node)->name_hash, item_.to.mapping.node});
      }
      item_.from_dir_path.truncate_to_parent();
      item_.to_dir_path.truncate_to_parent();
      if (item_.depth > 0) --item_.depth;
      co_return StateResult<void>{};
    }
    auto from_list = co_await list_side(item_.from.mapping);
    if (!from_list) co_return std::unexpected(std::move(from_list.error()));
    auto to_list = co_await list_side(item_.to.mapping);
    if (!to_list) co_return std::unexpected(std::move(to_list.error()));
    from_ = std::move(*from_list);
    to_ = std::move(*to_list);
    co_return StateResult<void>{};
  }

  base::Task<StateResult<void>> emit_from_only(const SideEntry& entry, ChildRead child) {
    if (names_a_node(entry.id)) {
      // A node the to side keeps under the same id as a staged move is reported from there.
      auto moved = co_await read_node(to_.state, to_.store, entry.id);
      if (moved && NodeFlags{moved->flags}.has_all(NodeFlags::StagedMove) &&
          moved->address.context == child.node.address.context) {
        co_return StateResult<void>{};
      }
    }
    NodeChangeState from = side_of_node(NodeMapping{from_.store, from_.state, child.path, entry.id}, child.node);
    NodeChangeState to = absent_side(item_.to, child.path);
    co_return co_await send_node_change(std::move(from), std::move(to), run_->sender, 0, ChangeAction::Delete);
  }

  base::Task<StateResult<void>> emit_to_only(const SideEntry& entry) {
    run_->entries_examined.fetch_add(1, std::memory_order_relaxed);
    auto child = co_await read_child_entry(to_, entry, item_.to_dir_path);
    if (!child) co_return std::unexpected(std::move(child.error()));
    if (!*child) co_return StateResult<void>{};
    const NodeFlags flags{(*child)->node.flags};
    ChangeAction action = ChangeAction::Add;
    RepoPath from_path = (*child)->path;
    if (flags.has_all(NodeFlags::StagedDelete)) {
      action = ChangeAction::Delete;
    } else if (flags.has_all(NodeFlags::StagedMove)) {
      action = ChangeAction::Move;
      auto source = co_await node_path(from_.state, from_.store, entry.id);
      from_path = source ? shared_repo_path_from_text(*source) : RepoPath();
    }
    NodeChangeState from = absent_side(item_.from, std::move(from_path));
    NodeChangeState to = side_of_node(NodeMapping{to_.store, to_.state, (*child)->path, entry.id}, (*child)->node);
    co_return co_await send_node_change(std::move(from), std::move(to), run_->sender, 0, action);
  }

  base::Task<StateResult<void>> compare_matched(const SideEntry& from_entry, ChildRead from_child,
                                                const SideEntry& to_entry) {
    auto to_node = co_await read_node(to_.state, to_.store, to_entry.id);
    if (!to_node) co_return std::unexpected(std::move(to_node.error()));
    const Node& f = from_child.node;
    const Node& t = *to_node;
    const NodeFlags to_flags{t.flags};
    const bool addresses_equal = f.address == t.address;
    const bool modes_equal = f.mode == t.mode;
    const bool changed = !(addresses_equal && modes_equal);
    const std::uint16_t extra = changed ? ChangeFlags::Modify : 0;
    NodeChangeState from = side_of_node(NodeMapping{from_.store, from_.state, from_child.path, from_entry.id}, f);
    if (to_flags.has_all(NodeFlags::DirtyDelete) || to_flags.has_all(NodeFlags::StagedDelete)) {
      NodeChangeState to = side_of_node(NodeMapping{to_.store, to_.state, from_child.path, to_entry.id}, t);
      co_return co_await send_node_change(std::move(from), std::move(to), run_->sender, 0, ChangeAction::Delete);
    }
    auto name = co_await read_node_name(to_.state, to_.store, to_entry.id);
    if (!name) {
      MURV_LOG_WARN(kLogTarget, "Skipping node {} with invalid name: {}", to_entry.id, name.error().message());
      co_return StateResult<void>{};
    }
    const bool name_differs = repo_path_file_name(from_child.path) != *name;
    const ChangeAction action = name_differs ? ChangeAction::Move : ChangeAction::Keep;
    RepoPath to_path = joined_shared_path(item_.to_dir_path, *name);
    NodeChangeState to = side_of_node(NodeMapping{to_.store, to_.state, to_path, to_entry.id}, t);
    const Kind from_kind = kind_of(f);
    const Kind to_kind = kind_of(t);
    const bool to_staged = to_flags.has_all(NodeFlags::Staged);
    const bool to_dirty = to_flags.has_all(NodeFlags::Dirty);
    const bool staged_merge = to_flags.has_all(NodeFlags::StagedMerge);
    const bool staged_conflict = to_flags.has_all(NodeFlags::StagedMergeConflict);
    if (from_kind == to_kind && to_kind == Kind::File) {
      if (changed || to_staged || staged_merge || name_differs || to_dirty) {
        co_return co_await send_node_change(std::move(from), std::move(to), run_->sender, extra, action);
      }
      co_return StateResult<void>{};
    }
    if (from_kind == to_kind) {
      if (name_differs || !modes_equal || (staged_conflict && to_kind == Kind::Directory)) {
        auto sent = co_await send_node_change(from, to, run_->sender, extra, action);
        if (!sent) co_return sent;
      }
      if (addresses_equal && !to_staged && !staged_merge && !to_dirty) co_return StateResult<void>{};
      // Two directories, or two links whose linked states are compared the same way.
      below_.push_back(DiffWorkItem{std::move(from), std::move(to), from_child.path, to_path, item_.depth + 1});
      co_return StateResult<void>{};
    }
    // A file became a folder or the other way round: the old one goes, the new one comes.
    auto deleted = co_await send_node_change(from, absent_side(item_.to, from_child.path), run_->sender, 0,
                                             ChangeAction::Delete);
    if (!deleted) co_return deleted;
    co_return co_await send_node_change(absent_side(item_.from, to_path), std::move(to), run_->sender, 0,
                                        ChangeAction::Add);
  }

  DiffWorkItem item_;
  std::shared_ptr<DiffRun> run_;
  SideList from_;
  SideList to_;
  std::vector<DiffWorkItem> below_;
};

}  // namespace

base::Semaphore& diff_task_limit() {
  static auto* const limit = new base::Semaphore(kDiffTaskPermits);
  return *limit;
}

base::Task<StateResult<std::vector<DiffWorkItem>>> compare_work_item(DiffWorkItem item, std::shared_ptr<DiffRun> run) {
  ItemComparison comparison(std::move(item), std::move(run));
  co_return co_await comparison.compare();
}

base::Task<StateResult<DiffTallies>> run_state_diff(NodeChangeState from, NodeChangeState to, DiffSender sender) {
  auto run = std::make_shared<DiffRun>(std::move(sender));
  RepoPath from_path = from.mapping.path;
  RepoPath to_path = to.mapping.path;
  std::uint32_t depth = 0;
  for (char c : to_path.text()) depth += c == '/';
  if (!to_path.is_root()) ++depth;
  DiffWorkItem first{std::move(from), std::move(to), std::move(from_path), std::move(to_path), depth};
  auto step = [run](DiffWorkItem item) { return compare_work_item(std::move(item), run); };
  auto walked = co_await fan_out_walk<StateError>(diff_task_limit(), std::move(first), step);
  if (!walked) co_return std::unexpected(std::move(walked.error()));
  co_return DiffTallies{run->directories_compared.load(), run->entries_examined.load()};
}

DiffStream diff_states(StoreAccessHandle from_store, RevisionStateHandle from_state, NodeId from_node,
                       StoreAccessHandle to_store, RevisionStateHandle to_state, NodeId to_node, RepoPath start) {
  NodeChangeState from{NodeMapping{std::move(from_store), std::move(from_state), start, from_node}, std::nullopt, 0, {},
                       0};
  NodeChangeState to{NodeMapping{std::move(to_store), std::move(to_state), start, to_node}, std::nullopt, 0, {}, 0};
  return spawn_diff_stream(kDiffChannelCapacity, [from = std::move(from), to = std::move(to)](DiffSender sender) {
    return run_state_diff(from, to, std::move(sender));
  });
}

base::Task<StateResult<std::vector<NodeChange>>> diff_sides(StoreAccessHandle from_store,
                                                            RevisionStateHandle from_state,
                                                            StoreAccessHandle to_store,
                                                            RevisionStateHandle to_state) {
  auto stream = diff_states(std::move(from_store), std::move(from_state), kRootNode, std::move(to_store),
                            std::move(to_state), kRootNode);
  auto changes = co_await DiffStream::collect(std::move(stream));
  if (!changes) co_return std::unexpected(std::move(changes.error()));
  pair_moves(*changes);
  sort_changes_by_path(*changes);
  co_return std::move(*changes);
}

}  // namespace murv::revision
