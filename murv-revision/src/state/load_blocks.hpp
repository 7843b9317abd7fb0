#pragma once

#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {

// Node block `index` of a state: the one in memory, else read and decoded once, else (never
// stored) a new empty block. Recently loaded blocks are kept in memory.
base::Task<StateResult<NodeBlockHandle>> load_node_block(RevisionStateHandle state, StoreAccessHandle store,
                                                         std::uint64_t index);

// The block when it is in memory, without touching the store; null otherwise. Hot walks use it
// before load_node_block, which copies the shared state and store handles.
NodeBlockHandle loaded_node_block(const RevisionState& state, std::uint64_t index);

// The same with the block's names in memory.
base::Task<StateResult<NodeBlockHandle>> node_block_of(RevisionStateHandle state, StoreAccessHandle store,
                                                       std::uint64_t index);

// Reads a block's name table unless it is already in memory.
base::Task<StateResult<void>> load_name_table(NodeBlockHandle block, StoreAccessHandle store);

// File-metadata block `index` (the block of node block `index`); a block never stored is
// handed out empty and clean.
base::Task<StateResult<FileMetadataBlockHandle>> load_file_metadata_block(RevisionStateHandle state,
                                                                          StoreAccessHandle store,
                                                                          std::uint64_t index);

// The hashes of the stored node blocks, in list order (zero for blocks never stored).
base::Task<StateResult<std::vector<storage::Hash>>> node_block_hashes(RevisionStateHandle state,
                                                                      StoreAccessHandle store);

}  // namespace murv::revision
