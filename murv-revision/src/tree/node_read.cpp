#include "murv-revision/src/tree/node_read.hpp"

#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {

base::Task<StateResult<Node>> read_node(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  if (id == kNoNode) co_return error_set::fail_text("Invalid node");
  NodeBlockHandle block = loaded_node_block(*state, node_block_index(id));
  if (!block) {
    MURV_CO_TRY(block, co_await load_node_block(state, store, node_block_index(id)));
  }
  std::shared_lock lock(block->lock);
  co_return block->slot(node_slot(id));
}

StateResult<std::string> slot_name(const NodeBlock& block, std::uint32_t slot) {
  const Node& node = block.slot(slot);
  auto name = name_in_table(block.names.bytes(), node.name_offset, node.name_length);
  if (!name) return std::unexpected(error_set::add_error_context<StateError>(std::move(name), "Node name").error());
  return std::string(*name);
}

base::Task<StateResult<std::string>> read_node_name(RevisionStateHandle state, StoreAccessHandle store, NodeId id) {
  MURV_CO_TRY(NodeBlockHandle block, co_await node_block_of(state, store, node_block_index(id)));
  std::shared_lock lock(block->lock);
  co_return slot_name(*block, node_slot(id));
}

}  // namespace murv::revision
