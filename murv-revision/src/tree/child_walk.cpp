#include "murv-revision/src/tree/child_walk.hpp"

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::state";

StateError hierarchy_error(NodeId node, NodeId expected, NodeId actual,
                           std::source_location where = std::source_location::current()) {
  return error_set::make_error<StateError>(error_set::InvalidNodeHierarchy{node, expected, actual}, where);
}

struct LinkedState {
  RevisionStateHandle state;
  StoreAccessHandle store;
};

base::Task<StateResult<LinkedState>> open_linked_state(StoreAccessHandle store, const Node& link) {
  RepositoryId repository;
  std::copy(link.address.context.begin(), link.address.context.end(), repository.begin());
  MURV_CO_TRY(StoreAccessHandle linked_store, co_await store->linked_repository(repository));
  MURV_CO_TRY(RevisionStateHandle linked, co_await read_state_data(link.address.hash, linked_store));
  co_return LinkedState{std::move(linked), std::move(linked_store)};
}

base::Task<StateResult<ChildList>> list_children_at_depth(RevisionStateHandle state, StoreAccessHandle store,
                                                          NodeId id, std::uint32_t depth) {
  MURV_CO_TRY(Node node, co_await read_node(state, store, id));
  const NodeFlags flags = node.node_flags();
  if (flags.is_link()) {
    if (depth >= kMaxLinkDepth) co_return std::unexpected(hierarchy_error(id, id, node.child));
    MURV_CO_TRY(LinkedState linked, co_await open_linked_state(store, node));
    co_return co_await list_children_at_depth(linked.state, linked.store, node.child, depth + 1);
  }
  ChildList list{state, store, {}, {}};
  if (flags.is_file()) co_return list;
  MURV_CO_TRY_VOID(co_await walk_child_chain(state, store, node, id, std::nullopt, [&](NodeId child, const Node& n) {
    list.ids.push_back(child);
    list.name_hashes.push_back(n.name_hash);
    return false;
  }));
  co_return list;
}

base::Task<StateResult<ChildList>> target_child_hashes_at_depth(RevisionStateHandle state, StoreAccessHandle store,
                                                                NodeId id, bool include_deleted, bool follow_links,
                                                                std::uint32_t depth) {
  ChildList list{state, store, {}, {}};
  if (id == kNoNode) co_return list;
  MURV_CO_TRY(Node node, co_await read_node(state, store, id));
  const NodeFlags flags = node.node_flags();
  if (flags.is_file() || (flags.is_link() && !follow_links)) co_return list;
  if (flags.is_link()) {
    if (depth >= kMaxLinkDepth) co_return std::unexpected(hierarchy_error(id, id, node.child));
    MURV_CO_TRY(LinkedState linked, co_await open_linked_state(store, node), "Link error");
    co_return co_await target_child_hashes_at_depth(linked.state, linked.store, node.child, include_deleted,
                                                    follow_links, depth + 1);
  }
  MURV_CO_TRY(ChildCursor cursor, co_await ChildCursor::first(state, store, node, id, false));
  for (;;) {
    MURV_CO_TRY(std::optional<ChildEntry> child, co_await cursor.next());
    if (!child) break;
    if (include_deleted || !child->node.node_flags().has_all(NodeFlags::StagedDelete)) {
      list.ids.push_back(child->id);
      list.name_hashes.push_back(child->node.name_hash);
    }
  }
  co_return list;
}

base::Task<StateResult<bool>> any_child_with(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                             std::uint16_t bits) {
  MURV_CO_TRY(ChildList children, co_await list_children(state, store, id));
  for (NodeId child : children.ids) {
    MURV_CO_TRY(Node node, co_await read_node(children.state, children.store, child));
    if (node.flags & bits) co_return true;
  }
  co_return false;
}

}  // namespace

bool revisits(SiblingLoopCheck& check, NodeId node) {
  if (check.saved && *check.saved == node) return true;
  if (check.count == check.limit) {
    check.saved = node;
    check.limit = check.count >= 0x80000000u ? 0xFFFFFFFFu : check.count * 2;
    check.count = 0;
  }
  check.count += 1;
  return false;
}

StateResult<void> check_sibling_step(NodeId node_parent, NodeId node, NodeId expected_parent,
                                     SiblingLoopCheck& check) {
  if (node_parent != expected_parent) return std::unexpected(hierarchy_error(node, expected_parent, node_parent));
  if (revisits(check, node)) return std::unexpected(hierarchy_error(node, check.parent, node));
  return {};
}

base::Task<StateResult<ChildCursor>> ChildCursor::first(RevisionStateHandle state, StoreAccessHandle store,
                                                        const Node& node, NodeId id, bool named) {
  ChildCursor cursor;
  cursor.state_ = std::move(state);
  cursor.store_ = std::move(store);
  cursor.parent_ = id;
  cursor.check_ = new_loop_check(id);
  cursor.named_ = named;
  if (names_a_child(node.child)) {
    cursor.current_ = node.child;
    MURV_CO_TRY(cursor.block_, co_await cursor.block_for(node_block_index(node.child)));
    cursor.block_index_ = node_block_index(node.child);
  }
  co_return cursor;
}

base::Task<StateResult<ChildCursor>> ChildCursor::first_by_id(RevisionStateHandle state, StoreAccessHandle store,
                                                              NodeId id, bool named) {
  if (id == kNoNode) {
    ChildCursor empty;
    empty.named_ = named;
    co_return empty;
  }
  MURV_CO_TRY(Node node, co_await read_node(state, store, id));
  co_return co_await first(std::move(state), std::move(store), node, id, named);
}

base::Task<StateResult<NodeBlockHandle>> ChildCursor::block_for(std::uint64_t index) {
  if (named_) co_return co_await node_block_of(state_, store_, index);
  co_return co_await load_node_block(state_, store_, index);
}

base::Task<StateResult<std::optional<ChildEntry>>> ChildCursor::next() {
  while (current_) {
    const NodeId id = *current_;
    if (!block_ || block_index_ != node_block_index(id)) {
      MURV_CO_TRY(block_, co_await block_for(node_block_index(id)));
      block_index_ = node_block_index(id);
    }
    ChildEntry entry{id, {}, {}};
    StateResult<std::string> name;
    {
      std::shared_lock lock(block_->lock);
      entry.node = block_->slot(node_slot(id));
      if (named_) name = slot_name(*block_, node_slot(id));
    }
    MURV_CO_TRY_VOID(check_sibling_step(entry.node.parent, id, parent_, check_));
    current_ = names_a_child(entry.node.sibling) ? std::optional<NodeId>(entry.node.sibling) : std::nullopt;
    if (!named_) co_return entry;
    if (name) {
      entry.name = std::move(*name);
      co_return entry;
    }
    MURV_LOG_WARN(kLogTarget, "Skipping node {} with invalid name: {}", id, name.error());
  }
  co_return std::optional<ChildEntry>{};
}

base::Task<StateResult<std::optional<NodeId>>> walk_child_chain(
    RevisionStateHandle state, StoreAccessHandle store, const Node& directory, NodeId directory_id,
    std::optional<NodeId> stop, std::function<bool(NodeId, const Node&)> visitor) {
  NodeId current = directory.child;
  SiblingLoopCheck check = new_loop_check(directory_id);
  while (names_a_child(current) && current != stop) {
    const std::uint64_t index = node_block_index(current);
    NodeBlockHandle block = loaded_node_block(*state, index);
    if (!block) {
      MURV_CO_TRY(block, co_await load_node_block(state, store, index));
    }
    std::shared_lock lock(block->lock);
    while (names_a_child(current) && node_block_index(current) == index) {
      if (current == stop) co_return std::optional<NodeId>{};
      const Node& node = block->slot(node_slot(current));
      MURV_CO_TRY_VOID(check_sibling_step(node.parent, current, directory_id, check));
      if (visitor(current, node)) co_return std::optional<NodeId>(current);
      current = node.sibling;
    }
  }
  co_return std::optional<NodeId>{};
}

base::Task<StateResult<ChildList>> list_children(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  co_return co_await list_children_at_depth(std::move(state), std::move(store), id, 0);
}

base::Task<StateResult<std::vector<NodeId>>> child_ids(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(ChildList list, co_await list_children(std::move(state), std::move(store), id));
  co_return std::move(list.ids);
}

base::Task<StateResult<ChildList>> target_child_hashes(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                       bool include_deleted, bool follow_links) {
  co_return co_await target_child_hashes_at_depth(std::move(state), std::move(store), id, include_deleted,
                                                  follow_links, 0);
}

base::Task<StateResult<bool>> has_staged_child(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(bool found, co_await any_child_with(state, store, id, NodeFlags::Staged), "Node not found");
  co_return found;
}

base::Task<StateResult<bool>> has_dirty_child(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(bool found, co_await any_child_with(state, store, id, NodeFlags::Dirty), "Node not found");
  co_return found;
}

base::Task<StateResult<bool>> has_dirty_or_staged_child(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  co_return co_await any_child_with(state, store, id, NodeFlags::Dirty | NodeFlags::Staged);
}

base::Task<std::string> describe_sibling_chain(RevisionStateHandle state, StoreAccessHandle store, NodeId parent) {
  auto link_of = [&](NodeId id, bool child) -> base::Task<std::optional<NodeId>> {
    auto block = co_await load_node_block(state, store, node_block_index(id));
    if (!block) co_return std::nullopt;
    std::shared_lock lock((*block)->lock);
    const Node& node = (*block)->slot(node_slot(id));
    co_return child ? node.child : node.sibling;
  };
  std::optional<NodeId> first = co_await link_of(parent, true);
  if (!first) co_return std::string("<parent block unreadable>");
  if (!names_a_child(*first)) co_return std::string("<empty>");
  std::string text;
  NodeId current = *first;
  for (std::uint32_t count = 0; names_a_child(current); ++count) {
    if (count == 64) {
      text += " -> \u2026(truncated)";
      break;
    }
    if (count > 0) text += " -> ";
    text += fmt::format("{}", current);
    std::optional<NodeId> next = co_await link_of(current, false);
    if (!next) {
      text += " -> <unreadable>";
      break;
    }
    current = *next;
  }
  co_return text;
}

}  // namespace murv::revision
