#pragma once

#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {

// Writes what changed in a state (dirty node blocks and file-metadata blocks, the block lists,
// the link list, the tree header, the state header last) and returns the new state hash. An
// unchanged state writes nothing and returns its hash.
base::Task<StateResult<StateHash>> store_state(RevisionStateHandle state, StoreAccessHandle store);

// One stored block: its index, the hash of its stored image, and the change count the image
// was taken at.
struct EncodedBlock {
  std::uint64_t index = 0;
  storage::Hash hash{};
  std::uint64_t changes = 0;
};

// Stores a node block and its names from one snapshot taken under the block's lock.
base::Task<StateResult<EncodedBlock>> encode_node_block(NodeBlockHandle block, StoreAccessHandle store,
                                                        std::uint64_t index);
base::Task<StateResult<EncodedBlock>> encode_file_metadata_block(FileMetadataBlockHandle block,
                                                                 StoreAccessHandle store, std::uint64_t index);

}  // namespace murv::revision
