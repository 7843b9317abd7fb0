#pragma once

#include <string_view>

#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {

inline constexpr std::uint32_t kMaxNodeNameLength = 1000;  // MAX_NODE_NAME_LEN

struct NamePosition {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Puts a name into a block's name table (the caller holds the block's write lock): over the
// node's old name when it fits and does not end the table, else appended.
StateResult<NamePosition> store_node_name(NodeBlock& block, std::string_view name, NamePosition old);

// Creates a node as the first child of `parent`: the caller's record with its parent, name and
// sibling set. The slot goes back when the name cannot be stored; a slot's stale metadata hash is
// cleared.
base::Task<StateResult<NodeId>> add_node(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                         std::string name, Node node);

// Makes `child` (in `child_block`) the first child of `parent`; retries when another task linked a
// child between the read and the write.
base::Task<StateResult<void>> link_first_child(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                               NodeId child, NodeBlockHandle child_block);

// The file-metadata block of node block `index`, or none when the state has none for it.
base::Task<StateResult<FileMetadataBlockHandle>> file_metadata_block_of(RevisionStateHandle state,
                                                                        StoreAccessHandle store, std::uint64_t index);

// Zeroes the metadata hash a slot's earlier node left behind.
base::Task<StateResult<void>> clear_slot_metadata(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

}  // namespace murv::revision
