#include "murv-revision/src/tree/node_allocation.hpp"

#include <fmt/format.h>

namespace murv::revision {
namespace {

struct Grab {
  bool taken = false;
  NodeId id = kNoNode;
  bool block_was_clean = false;
};

// Takes one slot of a block: a freed one first, else the next never-used one.
Grab grab_node_unused(NodeBlock& block, std::uint64_t index) {
  std::unique_lock lock(block.lock);
  NodeSlotCounters& counters = block.counters();
  std::uint32_t slot;
  if (counters.free_count != 0) {
    slot = counters.free_head & (kNodeSlotsPerBlock - 1);
    // A free list entry that is not a freed slot means a damaged block: never hand out a live node.
    if (slot >= counters.slots_used || !block.slot(slot).node_flags().is_discarded()) return {};
    counters.free_head = block.slot(slot).sibling;
    counters.free_count -= 1;
  } else if (counters.slots_used < kNodeSlotsPerBlock) {
    slot = counters.slots_used++;
  } else {
    return {};
  }
  block.slot(slot) = Node{};
  const NodeId id = make_node_id(static_cast<std::uint32_t>(index), slot);
  if (id == kRootNode || id == kNoNode) return Grab{false, id, false};
  return Grab{true, id, block.mark_changed()};
}

Grab grab_and_report(RevisionState& state, const NodeBlockHandle& block, std::uint64_t index) {
  Grab grab = grab_node_unused(*block, index);
  if (grab.taken && grab.block_was_clean) {
    mark_block_dirty(state, block, index);
    mark_state_changed(state);
  }
  return grab;
}

struct FreeListHead {
  std::uint32_t head = kNoBlock;
  std::uint64_t block_count = 0;
};

FreeListHead free_list_head(const RevisionState& state) {
  std::shared_lock lock(state.tree_lock);
  FreeListHead out;
  out.block_count = state.loaded_blocks.size();
  if (state.tree) {
    out.head = state.tree->first_free_block();
    out.block_count = std::max<std::uint64_t>(out.block_count, state.tree->node_block_count());
  }
  return out;
}

std::optional<std::pair<std::uint64_t, NodeBlockHandle>> last_block_with_room(const RevisionState& state) {
  std::shared_lock lock(state.tree_lock);
  if (state.loaded_blocks.empty()) return std::nullopt;
  NodeBlockHandle block = state.loaded_blocks.back().lock();
  if (!block) return std::nullopt;
  std::shared_lock block_lock(block->lock);
  if (block->full()) return std::nullopt;
  return std::pair(state.loaded_blocks.size() - 1, block);
}

void link_free_block(RevisionState& state, std::uint64_t index, const NodeBlockHandle& block) {
  bool was_clean;
  {
    std::unique_lock lock(state.tree_lock);
    if (!state.tree || state.tree->first_free_block() == index) return;
    std::unique_lock block_lock(block->lock);
    block->image->header.next_free_block = state.tree->first_free_block();
    state.tree->set_first_free_block(static_cast<std::uint32_t>(index));
    state.tree->mark_changed();
    was_clean = block->mark_changed();
  }
  if (was_clean) mark_block_dirty(state, block, index);
}

void unlink_full_block(RevisionState& state, std::uint64_t index, const NodeBlockHandle& block) {
  bool was_clean;
  {
    std::unique_lock lock(state.tree_lock);
    if (!state.tree || state.tree->first_free_block() != index) return;
    std::unique_lock block_lock(block->lock);
    if (!block->full()) return;
    state.tree->set_first_free_block(block->image->header.next_free_block);
    state.tree->mark_changed();
    block->image->header.next_free_block = kNoBlock;
    was_clean = block->mark_changed();
  }
  if (was_clean) {
    mark_block_dirty(state, block, index);
    mark_state_changed(state);
  }
}

StateResult<std::pair<std::uint64_t, NodeBlockHandle>> append_node_block(RevisionState& state) {
  NodeBlockHandle block = new_empty_node_block();
  std::uint64_t index;
  {
    std::unique_lock lock(state.tree_lock);
    // Never below the counted blocks: a new block must not take a stored block's index.
    index = state.loaded_blocks.size();
    if (state.tree) index = std::max<std::uint64_t>(index, state.tree->node_block_count());
    if (index >= kMaxNodeBlocks) {
      return error_set::fail(error_set::Oversized{fmt::format("tree block count limit reached: {}", kMaxNodeBlocks)});
    }
    if (index == 0) block->counters().slots_used = 1;  // the root's slot
    state.loaded_blocks.resize(index + 1);
    state.loaded_blocks[index] = block;
    if (state.tree) {
      state.tree->set_node_block_count(static_cast<std::uint32_t>(index + 1));
      state.tree->mark_changed();
    }
    block->mark_changed();
  }
  mark_block_dirty(state, block, index);
  return std::pair(index, block);
}

base::Task<StateResult<base::SemaphorePermit>> allocation_permit(RevisionState& state) {
  auto permit = co_await state.node_allocation_semaphore.acquire();
  if (!permit) co_return error_set::fail_text("node allocation semaphore is closed: semaphore closed");
  co_return std::move(*permit);
}

}  // namespace

bool free_slot_locked(NodeBlock& block, std::uint64_t index, std::uint32_t slot) {
  if (block.slot(slot).node_flags().is_discarded()) return false;
  FreedSlot freed = free_node_slot(block.counters(), block.image->slots, static_cast<std::uint32_t>(index), slot);
  if (freed.regained_room) block.regained_room = true;
  return true;
}

base::Task<StateResult<NodeId>> allocate_node_slot(RevisionStateHandle state, StoreAccessHandle store) {
  for (;;) {
    const FreeListHead seen = free_list_head(*state);
    if (seen.head < seen.block_count) {
      MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, seen.head));
      if (Grab grab = grab_and_report(*state, block, seen.head); grab.taken) co_return grab.id;
      MURV_CO_TRY(auto permit, co_await allocation_permit(*state));
      unlink_full_block(*state, seen.head, block);
      continue;
    }
    MURV_CO_TRY(auto permit, co_await allocation_permit(*state));
    if (free_list_head(*state).head != seen.head) continue;
    if (auto last = last_block_with_room(*state)) {
      if (Grab grab = grab_and_report(*state, last->second, last->first); grab.taken) {
        link_free_block(*state, last->first, last->second);
        co_return grab.id;
      }
    }
    MURV_CO_TRY(auto appended, append_node_block(*state));
    Grab grab = grab_and_report(*state, appended.second, appended.first);
    if (!grab.taken) co_return error_set::fail_text("grab_node_unused returned INVALID on a freshly-allocated block");
    link_free_block(*state, appended.first, appended.second);
    co_return grab.id;
  }
}

base::Task<StateResult<void>> release_node_slot(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, node_block_index(id)));
  auto permit = co_await state->node_allocation_semaphore.acquire();
  bool was_clean = false;
  {
    std::unique_lock lock(block->lock);
    if (free_slot_locked(*block, node_block_index(id), node_slot(id))) was_clean = block->mark_changed();
  }
  if (was_clean) {
    mark_block_dirty(*state, block, node_block_index(id));
    mark_state_changed(*state);
  }
  co_return StateResult<void>{};
}

}  // namespace murv::revision
