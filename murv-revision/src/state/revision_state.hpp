#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-revision/src/state/block_list.hpp"
#include "murv-revision/src/state/deprecated_name_table.hpp"
#include "murv-revision/src/state/file_metadata_block.hpp"
#include "murv-revision/src/state/link_record.hpp"
#include "murv-revision/src/state/node_block.hpp"
#include "murv-revision/src/state/state_header.hpp"
#include "murv-revision/src/state/tree_header.hpp"

namespace murv::revision {

struct DirtyNodeBlock {
  NodeBlockHandle block;
  std::uint64_t index = 0;
};

struct DirtyMetadataBlock {
  FileMetadataBlockHandle block;
  std::uint64_t index = 0;
};

inline constexpr std::size_t kKeptBlocks = 5000;
inline constexpr std::size_t kBlockLoadLocks = 256;

// One revision's tree in memory, shared by the tasks of a call. Parts are read from the store
// the first time they are needed and kept. `header_lock` and `tree_lock` are short locks, never
// held across a suspension and never together; the semaphores serialise loaders across store
// reads. The record holds no store: every operation is given one.
class RevisionState {
 public:
  RevisionState(const StateHeader& header, const StateHash& hash, bool rehash_names);
  RevisionState(const RevisionState&) = delete;
  RevisionState& operator=(const RevisionState&) = delete;

  mutable std::shared_mutex header_lock;
  StateHeader header;

  mutable std::shared_mutex tree_lock;
  std::optional<TreeHeader> tree;
  std::vector<std::weak_ptr<NodeBlock>> loaded_blocks;
  std::vector<DirtyNodeBlock> dirty_blocks;
  std::vector<NodeBlockHandle> kept_blocks;
  std::vector<std::weak_ptr<FileMetadataBlock>> loaded_metadata_blocks;
  std::vector<DirtyMetadataBlock> dirty_metadata_blocks;
  std::optional<std::vector<LinkRecord>> link_list;
  BlockList node_block_list = std::make_shared<const std::vector<std::uint8_t>>();
  BlockList metadata_block_list = std::make_shared<const std::vector<std::uint8_t>>();
  StateHash state_hash{};
  DeprecatedNameTableHandle deprecated_name_table;

  std::atomic<std::uint64_t> kept_blocks_cursor{0};
  const bool rehash_names;

  base::Semaphore deprecated_name_table_lock{1};
  base::Semaphore node_allocation_semaphore{1};
  base::Semaphore node_block_list_lock{1};
  base::Semaphore metadata_block_list_lock{1};
  // Serialises moves and frees, which change two child chains.
  base::Semaphore relink_lock{1};
  // Block i and file-metadata block i take lock i mod 256; made at first use.
  base::Semaphore& block_load_lock(std::uint64_t index);

 private:
  std::once_flag load_locks_made_;
  std::vector<std::unique_ptr<base::Semaphore>> block_load_locks_;
};

using RevisionStateHandle = std::shared_ptr<RevisionState>;

RevisionStateHandle new_state_from_header(const StateHeader& header, const StateHash& hash, bool rehash_names);
// A state with no tree, never stored; its hash is the zero hash.
RevisionStateHandle new_empty_state();

StateHeader copy_state_header(const RevisionState& state);
StateHash current_state_hash(const RevisionState& state);
// Sets the in-memory changed mark.
void mark_state_changed(RevisionState& state);

// Keeps a changed block in memory until the next write; one entry per block index.
void mark_block_dirty(RevisionState& state, NodeBlockHandle block, std::uint64_t index);
void mark_metadata_block_dirty(RevisionState& state, FileMetadataBlockHandle block, std::uint64_t index);

}  // namespace murv::revision
