#include "murv-revision/src/tree/node_marks.hpp"

#include <functional>

#include "murv-revision/src/tree/child_walk.hpp"

namespace murv::revision {
namespace {

struct MarkRule {
  std::uint16_t keep;        // bits of the old flags that stay
  std::uint16_t take;        // bits taken from the given flags
  std::uint16_t always;      // bits always set
  std::uint16_t ancestor;    // what each ancestor is given
  bool carry_staged_merge;
};

constexpr MarkRule kStagedRule{0x800F, 0x7FE0, NodeFlags::Staged, NodeFlags::Staged, true};
constexpr MarkRule kDirtyRule{0xFC17, 0x03E8, 0, NodeFlags::Dirty, false};

// Under the block's write lock: the change, then whether the block was clean.
void report_change(RevisionState& state, const NodeBlockHandle& block, std::uint64_t index, bool was_clean) {
  if (!was_clean) return;
  mark_block_dirty(state, block, index);
  mark_state_changed(state);
}

base::Task<StateResult<void>> mark_root_block(RevisionStateHandle state, StoreAccessHandle store) {
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, 0));
  bool was_clean;
  {
    std::unique_lock lock(block->lock);
    was_clean = block->mark_changed();
  }
  report_change(*state, block, 0, was_clean);
  co_return StateResult<void>{};
}

// Changes one node's flags under its block's write lock; `change` answers false to leave the node
// as it is. Gives the node's parent when it changed.
base::Task<StateResult<std::optional<NodeId>>> change_flags(RevisionStateHandle state, StoreAccessHandle store,
                                                            NodeId id, const std::function<bool(Node&)>& change) {
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, node_block_index(id)));
  NodeId parent;
  bool was_clean;
  {
    std::unique_lock lock(block->lock);
    Node& node = block->slot(node_slot(id));
    if (!change(node)) co_return std::optional<NodeId>{};
    parent = node.parent;
    was_clean = block->mark_changed();
  }
  report_change(*state, block, node_block_index(id), was_clean);
  co_return std::optional<NodeId>(parent);
}

// Walks up a parent chain; a damaged chain that runs in a circle must not walk for ever.
struct ParentWalk {
  SiblingLoopCheck check;
  StateResult<void> step(NodeId id) {
    if (revisits(check, id)) return error_set::fail(error_set::InvalidNodeHierarchy{id, id, id});
    return {};
  }
};

base::Task<StateResult<void>> mark_upwards(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                           std::uint16_t flags, bool force, const MarkRule& rule) {
  ParentWalk walk{new_loop_check(id)};
  while (names_a_child(id)) {
    MURV_CO_TRY_VOID(walk.step(id));
    MURV_CO_TRY(std::optional<NodeId> parent, co_await change_flags(state, store, id, [&](Node& node) {
      const std::uint16_t old = node.flags;
      if (!force && (flags & ~old) == 0) return false;
      if (rule.carry_staged_merge) {
        if ((old & NodeFlags::StagedMerge) == NodeFlags::StagedMerge) flags |= NodeFlags::StagedMerge;
        if ((old & NodeFlags::StagedMergeConflict) == NodeFlags::StagedMergeConflict) {
          flags |= NodeFlags::StagedMergeConflict;
        }
      }
      node.flags = static_cast<std::uint16_t>((old & rule.keep) | (flags & rule.take) | rule.always);
      return true;
    }));
    if (!parent) co_return StateResult<void>{};
    id = *parent;
    flags = rule.ancestor;
    force = false;
  }
  co_return co_await mark_root_block(state, store);
}

struct ClearPermission {
  bool dirty = true;
  bool staged = true;
  bool any() const { return dirty || staged; }
};

// Narrows what may be cleared by what the children still carry; stops reading once nothing may.
base::Task<StateResult<void>> narrow_by_children(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                 ClearPermission& may) {
  MURV_CO_TRY(ChildList children, co_await list_children(state, store, id));
  for (NodeId child : children.ids) {
    MURV_CO_TRY(Node node, co_await read_node(children.state, children.store, child));
    may.dirty = may.dirty && !(node.flags & NodeFlags::Dirty);
    may.staged = may.staged && !(node.flags & NodeFlags::Staged);
    if (!may.any()) break;
  }
  co_return StateResult<void>{};
}

}  // namespace

base::Task<StateResult<void>> clear_ancestor_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  ClearPermission may;
  ParentWalk walk{new_loop_check(id)};
  while (id != kNoNode) {
    MURV_CO_TRY_VOID(walk.step(id));
    MURV_CO_TRY(Node node, co_await read_node(state, store, id));
    may.staged = may.staged && may_clear_staged_of(node.flags);
    if (!may.any()) break;
    MURV_CO_TRY_VOID(co_await narrow_by_children(state, store, id, may));
    if (!may.any()) break;
    MURV_CO_TRY(std::optional<NodeId> parent, co_await change_flags(state, store, id, [&](Node& record) {
      record.flags = flags_after_clearing(record.flags, may.dirty, may.staged);
      return true;
    }));
    // The root's parent field means nothing.
    if (id == kRootNode) break;
    id = *parent;
  }
  co_return StateResult<void>{};
}

base::Task<StateResult<void>> set_node_staged_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                    std::uint16_t flags, bool force) {
  co_return co_await mark_upwards(std::move(state), std::move(store), id, flags, force, kStagedRule);
}

base::Task<StateResult<void>> set_node_dirty_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                   std::uint16_t flags, bool force) {
  co_return co_await mark_upwards(std::move(state), std::move(store), id, flags, force, kDirtyRule);
}

base::Task<StateResult<void>> set_node_staged_and_dirty_flags(RevisionStateHandle state, StoreAccessHandle store,
                                                              NodeId id, std::uint16_t staged, std::uint16_t dirty) {
  MURV_CO_TRY_VOID(co_await set_node_staged_flags(state, store, id, staged, true));
  co_return co_await set_node_dirty_flags(state, store, id, dirty, true);
}

base::Task<StateResult<void>> clear_node_dirty_flags(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  ParentWalk walk{new_loop_check(id)};
  while (names_a_child(id)) {
    MURV_CO_TRY_VOID(walk.step(id));
    MURV_CO_TRY(std::optional<NodeId> parent, co_await change_flags(state, store, id, [](Node& node) {
      node.flags &= (node.flags & NodeFlags::Staged) ? 0xFFF7 : 0xFC07;
      return true;
    }));
    if (!names_a_child(*parent)) break;
    MURV_CO_TRY(bool dirty_left, co_await has_dirty_child(state, store, *parent));
    if (dirty_left) break;
    id = *parent;
  }
  co_return StateResult<void>{};
}

}  // namespace murv::revision
