#include "murv-revision/src/state/state_parts.hpp"

#include <cstring>

#include <fmt/format.h>

#include "murv-revision/src/state/load_blocks.hpp"
#include "murv-revision/src/state/node_block_format.hpp"

namespace murv::revision {
namespace {

constexpr std::uint64_t kMaxDeltaBytes = std::uint64_t{1} << 32;
constexpr std::uint64_t kMaxMetadataBytes = 1'048'576;
constexpr std::uint32_t kMetadataMagic = 0x6D657461;

}  // namespace

base::Task<StateResult<storage::Hash>> read_name_table_hash(StoreAccessHandle store, storage::Hash block) {
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(block, kInlineNameBlockSize),
              "Failed to deserialize node block");
  if (bytes.size() == kNodeBlockSize) co_return load_hash(bytes.data() + 32);
  if (bytes.size() == kInlineNameBlockSize) co_return storage::Hash{};
  co_return error_set::fail_text(fmt::format("unexpected size: slice {} vs buffer {}", bytes.size(), kNodeBlockSize));
}

base::Task<StateResult<std::vector<storage::Hash>>> file_metadata_block_hashes(RevisionStateHandle state,
                                                                               StoreAccessHandle store) {
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  MURV_CO_TRY(storage::Bytes bytes,
              co_await store->read_object(tree.file_metadata_block_list_hash(),
                                          std::uint64_t{kMaxNodeBlocks} * kBlockListEntrySize),
              "Failed to deserialize file metadata block list");
  co_return block_list_hashes(bytes.span());
}

base::Task<StateResult<std::vector<DeltaEntry>>> read_delta_block(RevisionStateHandle state, StoreAccessHandle store) {
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(tree.delta_block_hash(), kMaxDeltaBytes),
              "Failed to deserialize delta block");
  co_return decode_delta_block(bytes.span());
}

base::Task<StateResult<StateMetadata>> read_state_metadata(RevisionStateHandle state, StoreAccessHandle store) {
  const storage::Hash hash = copy_state_header(*state).metadata_hash();
  MURV_CO_TRY(storage::Bytes blob, co_await store->read_object(hash, kMaxMetadataBytes),
              "Failed to deserialize metadata");
  if (!blob.empty() && (blob.size() < 8 || storage::load_le32(blob.data()) != kMetadataMagic ||
                        storage::load_le32(blob.data() + 4) != 1)) {
    co_return std::unexpected(error_set::wrap_error_with_message<StateError>(
        error_set::StringError{"truncated metadata entry"}, "Failed to deserialize metadata"));
  }
  StateMetadata metadata;
  decode_state_metadata(blob.span(), metadata);
  co_return metadata;
}

base::Task<BranchId> state_branch(RevisionStateHandle state, StoreAccessHandle store) {
  auto metadata = co_await read_state_metadata(std::move(state), std::move(store));
  co_return metadata ? metadata->branch : BranchId{};
}

base::Task<StateResult<void>> update_tree_root(RevisionStateHandle state, StoreAccessHandle store) {
  NodeBlockHandle root_block;
  {
    std::shared_lock lock(state->tree_lock);
    if (!state->loaded_blocks.empty()) root_block = state->loaded_blocks[0].lock();
  }
  if (!root_block) co_return StateResult<void>{};
  MURV_CO_TRY([[maybe_unused]] TreeHeader tree, co_await read_tree_header(state, store));
  std::uint64_t size;
  storage::Hash hash;
  {
    std::unique_lock lock(root_block->lock);
    Node& root = root_block->slot(kRootNode);
    size = root.size;
    hash = root.address.hash;
    root.size = 0;
    root.address.hash = {};
  }
  bool changed = false;
  {
    std::unique_lock lock(state->tree_lock);
    if (state->tree->root_hash() != hash) {
      state->tree->set_u64(TreeHeader::kRootSizeAt, size);
      state->tree->set_hash(TreeHeader::kRootHashAt, hash);
      state->tree->mark_changed();
      changed = true;
    }
  }
  if (changed) mark_state_changed(*state);
  co_return StateResult<void>{};
}

}  // namespace murv::revision
