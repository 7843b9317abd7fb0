#include "murv-revision/src/tree/move_node.hpp"

#include <fmt/format.h>

#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/tree/add_node.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_allocation.hpp"

namespace murv::revision {
namespace {

base::Task<StateResult<base::SemaphorePermit>> relink_permit(RevisionState& state) {
  auto permit = co_await state.relink_lock.acquire();
  if (!permit) co_return error_set::fail_text("relink lock is closed");
  co_return std::move(*permit);
}

// Sets one link field of a node when it still holds `expected`; true when it did.
base::Task<StateResult<bool>> replace_link(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                           NodeId Node::*field, NodeId expected, NodeId value) {
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, node_block_index(id)));
  bool was_clean;
  {
    std::unique_lock lock(block->lock);
    Node& node = block->slot(node_slot(id));
    if (node.*field != expected) co_return false;
    node.*field = value;
    was_clean = block->mark_changed();
  }
  if (was_clean) {
    mark_block_dirty(*state, block, node_block_index(id));
    mark_state_changed(*state);
  }
  co_return true;
}

// Takes `id` out of its parent's child chain. The caller holds the relink permit, so only new
// first children (added concurrently) can change the chain meanwhile.
base::Task<StateResult<void>> unlink_child(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                           const Node& node, NodeId id) {
  for (;;) {
    MURV_CO_TRY(bool was_first, co_await replace_link(state, store, parent, &Node::child, id, node.sibling));
    if (was_first) co_return StateResult<void>{};
    MURV_CO_TRY(Node parent_node, co_await read_node(state, store, parent));
    std::optional<NodeId> before;
    MURV_CO_TRY(std::optional<NodeId> found,
                co_await walk_child_chain(state, store, parent_node, parent, std::nullopt,
                                          [&](NodeId child, const Node& n) {
                                            if (n.sibling != id) return false;
                                            before = child;
                                            return true;
                                          }));
    if (!found) co_return error_set::fail(error_set::InvalidNodeHierarchy{id, parent, node.parent});
    MURV_CO_TRY(bool unlinked, co_await replace_link(state, store, *before, &Node::sibling, id, node.sibling));
    if (unlinked) co_return StateResult<void>{};
  }
}

// Whether `ancestor` is `id` or lies on its parent chain.
base::Task<StateResult<bool>> is_at_or_below(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                             NodeId ancestor) {
  SiblingLoopCheck check = new_loop_check(id);
  while (names_a_child(id)) {
    if (id == ancestor) co_return true;
    if (revisits(check, id)) co_return error_set::fail(error_set::InvalidNodeHierarchy{id, id, id});
    MURV_CO_TRY(Node node, co_await read_node(state, store, id));
    id = node.parent;
  }
  co_return id == ancestor;
}

base::Task<StateResult<Node>> movable_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  if (!names_a_child(id)) co_return error_set::fail(error_set::InvalidArguments{fmt::format("node {} cannot move", id)});
  MURV_CO_TRY(Node node, co_await read_node(state, store, id));
  if (node.node_flags().is_discarded()) co_return error_set::fail(error_set::NodeNotFound{});
  co_return node;
}

}  // namespace

base::Task<StateResult<void>> rename_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                          std::string name) {
  MURV_CO_TRY(NodeBlockHandle block, co_await node_block_of(state, store, node_block_index(id)));
  bool was_clean;
  {
    std::unique_lock lock(block->lock);
    Node& node = block->slot(node_slot(id));
    if (node.node_flags().is_discarded()) co_return error_set::fail(error_set::NodeNotFound{});
    MURV_CO_TRY(NamePosition position, store_node_name(*block, name, {node.name_offset, node.name_length}),
                "Storing node name");
    node.name_offset = position.offset;
    node.name_length = position.length;
    node.name_hash = compute_name_hash(name);
    was_clean = block->mark_changed();
  }
  if (was_clean) mark_block_dirty(*state, block, node_block_index(id));
  mark_state_changed(*state);
  co_return StateResult<void>{};
}

base::Task<StateResult<void>> move_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                        NodeId new_parent, std::optional<std::string> new_name) {
  MURV_CO_TRY(auto permit, co_await relink_permit(*state));
  MURV_CO_TRY(Node node, co_await movable_node(state, store, id));
  MURV_CO_TRY(Node target, co_await read_node(state, store, new_parent));
  if (!target.node_flags().is_directory() || target.node_flags().is_discarded()) {
    co_return error_set::fail(error_set::InvalidArguments{fmt::format("node {} is not a directory", new_parent)});
  }
  MURV_CO_TRY(bool below_itself, co_await is_at_or_below(state, store, new_parent, id));
  if (below_itself) {
    co_return error_set::fail(error_set::InvalidArguments{fmt::format("cannot move node {} below itself", id)});
  }
  if (new_name) {
    MURV_CO_TRY_VOID(co_await rename_node(state, store, id, std::move(*new_name)));
  }
  MURV_CO_TRY_VOID(co_await unlink_child(state, store, node.parent, node, id));
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, node_block_index(id)));
  {
    std::unique_lock lock(block->lock);
    block->slot(node_slot(id)).parent = new_parent;
    block->mark_changed();
  }
  MURV_CO_TRY_VOID(co_await link_first_child(state, store, new_parent, id, block));
  mark_state_changed(*state);
  co_return StateResult<void>{};
}

base::Task<StateResult<void>> free_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(auto permit, co_await relink_permit(*state));
  MURV_CO_TRY(Node node, co_await movable_node(state, store, id));
  if (names_a_child(node.child) && !node.node_flags().is_link()) {
    co_return error_set::fail(error_set::InvalidArguments{fmt::format("node {} still has children", id)});
  }
  MURV_CO_TRY_VOID(co_await unlink_child(state, store, node.parent, node, id));
  MURV_CO_TRY_VOID(co_await release_node_slot(state, store, id));
  co_return StateResult<void>{};
}

}  // namespace murv::revision
