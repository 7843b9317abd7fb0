#include "murv-revision/src/tree/add_node.hpp"

#include <cstring>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/tree/node_allocation.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::state";

}  // namespace

base::Task<StateResult<void>> link_first_child(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                               NodeId child, NodeBlockHandle child_block) {
  MURV_CO_TRY(NodeBlockHandle parent_block, co_await load_node_block(state, store, node_block_index(parent)));
  for (;;) {
    NodeId first;
    {
      std::shared_lock lock(parent_block->lock);
      first = parent_block->slot(node_slot(parent)).child;
    }
    {
      std::unique_lock lock(child_block->lock);
      child_block->slot(node_slot(child)).sibling = first;
      child_block->mark_changed();
    }
    bool was_clean;
    {
      std::unique_lock lock(parent_block->lock);
      Node& parent_node = parent_block->slot(node_slot(parent));
      if (parent_node.child != first) continue;
      parent_node.child = child;
      was_clean = parent_block->mark_changed();
    }
    if (was_clean) mark_block_dirty(*state, parent_block, node_block_index(parent));
    co_return StateResult<void>{};
  }
}

namespace {

base::Task<StateResult<NodeBlockHandle>> write_new_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                        NodeId parent, std::string_view name, Node node) {
  MURV_CO_TRY(NodeBlockHandle block, co_await node_block_of(state, store, node_block_index(id)));
  bool was_clean;
  {
    std::unique_lock lock(block->lock);
    MURV_CO_TRY(NamePosition position, store_node_name(*block, name, {}), "Storing new node name");
    node.parent = parent;
    node.name_offset = position.offset;
    node.name_length = position.length;
    block->slot(node_slot(id)) = node;
    was_clean = block->mark_changed();
  }
  if (was_clean) mark_block_dirty(*state, block, node_block_index(id));
  co_return block;
}

}  // namespace

StateResult<NamePosition> store_node_name(NodeBlock& block, std::string_view name, NamePosition old) {
  MURV_TRY(check_node_name(name));
  if (name.size() > kMaxNodeNameLength) {
    return error_set::fail(error_set::Oversized{
        fmt::format("node name is {} bytes, exceeds MAX_NODE_NAME_LEN {}", name.size(), kMaxNodeNameLength)});
  }
  const auto length = static_cast<std::uint32_t>(name.size());
  base::HeapBuf& names = block.names;
  if (length <= old.length && std::uint64_t{old.offset} + old.length < names.len()) {
    std::memcpy(names.block().data() + old.offset, name.data(), name.size());
    return NamePosition{old.offset, length};
  }
  const std::uint64_t size = names.len() + name.size();
  if (size > kNodeNameMaxSize) {
    return error_set::fail(error_set::Oversized{fmt::format(
        "node name store would grow to {} bytes, exceeds NODE_NAME_MAX_SIZE {}", size, kNodeNameMaxSize)});
  }
  const auto offset = static_cast<std::uint32_t>(names.len());
  if (!name.empty()) {
    if (size > names.capacity()) base::heapbuf_set_capacity(names, std::max(names.capacity() * 2, size));
    std::memcpy(names.block().data() + offset, name.data(), name.size());
    names.set_len(size);
  }
  block.counters().flags |= kBlockFlagNamesAppended;
  return NamePosition{offset, length};
}

base::Task<StateResult<FileMetadataBlockHandle>> file_metadata_block_of(RevisionStateHandle state,
                                                                        StoreAccessHandle store,
                                                                        std::uint64_t index) {
  {
    std::shared_lock lock(state->tree_lock);
    if (index < state->loaded_metadata_blocks.size()) {
      if (auto block = state->loaded_metadata_blocks[index].lock()) co_return block;
    }
  }
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  if (index >= tree.node_block_count()) {
    co_return std::unexpected(error_set::new_internal_error<StateError>(fmt::format("Invalid block index: {}", index)));
  }
  if (storage::is_zero_hash(tree.file_metadata_block_list_hash())) co_return FileMetadataBlockHandle{};
  {
    std::shared_lock lock(state->tree_lock);
    const auto& list = *state->metadata_block_list;
    if (index < block_list_length(list) && storage::is_zero_hash(block_list_entry(list, index))) {
      co_return FileMetadataBlockHandle{};
    }
  }
  co_return co_await load_file_metadata_block(state, store, index);
}

base::Task<StateResult<void>> clear_slot_metadata(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(FileMetadataBlockHandle block, co_await file_metadata_block_of(state, store, node_block_index(id)));
  if (!block) co_return StateResult<void>{};
  bool was_clean = false;
  {
    std::unique_lock lock(block->lock);
    if (!storage::is_zero_hash(block->metadata_hash(node_slot(id)))) {
      was_clean = block->set_metadata_hash(node_slot(id), storage::Hash{});
    }
  }
  if (was_clean) mark_metadata_block_dirty(*state, block, node_block_index(id));
  co_return StateResult<void>{};
}

base::Task<StateResult<NodeId>> add_node(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                         std::string name, Node node) {
  MURV_CO_TRY([[maybe_unused]] TreeHeader tree, co_await read_tree_header(state, store));
  MURV_CO_TRY(NodeBlockHandle parent_block, co_await load_node_block(state, store, node_block_index(parent)));
  {
    std::shared_lock lock(parent_block->lock);
    if (parent_block->slot(node_slot(parent)).node_flags().is_discarded()) {
      co_return error_set::fail_text("cannot add a child to a discarded node");
    }
  }
  MURV_CO_TRY(NodeId id, co_await allocate_node_slot(state, store));
  auto written = co_await write_new_node(state, store, id, parent, name, node);
  if (!written) {
    if (auto released = co_await release_node_slot(state, store, id); !released) {
      MURV_LOG_WARN(kLogTarget, "Node {} slot lost: its block could not be read back", id);
    }
    co_return std::unexpected(std::move(written).error());
  }
  MURV_CO_TRY_VOID(co_await link_first_child(state, store, parent, id, *written));
  MURV_CO_TRY_VOID(co_await clear_slot_metadata(state, store, id));
  co_return id;
}

}  // namespace murv::revision
