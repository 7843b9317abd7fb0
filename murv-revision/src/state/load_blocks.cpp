#include "murv-revision/src/state/load_blocks.hpp"

#include <cstring>

#include <fmt/format.h>

#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/state/node_block_format.hpp"

namespace murv::revision {
namespace {

constexpr std::uint64_t kMaxBlockListBytes = std::uint64_t{kMaxNodeBlocks} * kBlockListEntrySize;

StateError invalid_block_index(std::uint64_t index, std::source_location where = std::source_location::current()) {
  return error_set::new_internal_error<StateError>(fmt::format("Invalid block index: {}", index), where);
}

NodeBlockHandle live_block(const RevisionState& state, std::uint64_t index) {
  return index < state.loaded_blocks.size() ? state.loaded_blocks[index].lock() : nullptr;
}

FileMetadataBlockHandle live_metadata_block(const RevisionState& state, std::uint64_t index) {
  return index < state.loaded_metadata_blocks.size() ? state.loaded_metadata_blocks[index].lock() : nullptr;
}

template <class T>
void grow_to(std::vector<T>& list, std::uint64_t entries) {
  if (list.size() < entries) list.resize(entries);
}

// Under the tree lock: the block in memory for `index` wins over the one in hand.
NodeBlockHandle insert_block(RevisionState& state, NodeBlockHandle block, std::uint64_t index, bool from_store,
                             std::uint32_t block_count) {
  std::unique_lock lock(state.tree_lock);
  grow_to(state.loaded_blocks, std::max<std::uint64_t>(block_count, index + 1));
  if (auto existing = state.loaded_blocks[index].lock()) return existing;
  // Its name hashes are redone at the next write of a state of the first format.
  if (from_store && state.rehash_names) state.dirty_blocks.push_back(DirtyNodeBlock{block, index});
  state.loaded_blocks[index] = block;
  if (state.kept_blocks.size() < kKeptBlocks) {
    state.kept_blocks.push_back(block);
  } else {
    state.kept_blocks[state.kept_blocks_cursor.fetch_add(1) % kKeptBlocks] = block;
  }
  return block;
}

// A stored hash list, padded with zero entries to `entries`.
base::Task<StateResult<BlockList>> read_block_list(StoreAccessHandle store, storage::Hash hash,
                                                   std::uint32_t entries) {
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, kMaxBlockListBytes));
  auto list = bytes.size() >= std::uint64_t{entries} * kBlockListEntrySize
                  ? std::vector<std::uint8_t>(bytes.span().begin(), bytes.span().end())
                  : block_list_of_length(bytes.span(), entries);
  co_return std::make_shared<const std::vector<std::uint8_t>>(std::move(list));
}

base::Task<StateResult<base::SemaphorePermit>> take_permit(base::Semaphore& semaphore, std::string_view context) {
  auto permit = co_await semaphore.acquire();
  if (!permit) co_return std::unexpected(error_set::wrap_error_with_message<StateError>(
      error_set::StringError{"semaphore closed"}, context));
  co_return std::move(*permit);
}

base::Task<StateResult<DeprecatedNameTable>> read_deprecated_name_table(StoreAccessHandle store, storage::Hash hash) {
  MURV_CO_TRY(storage::Bytes header, co_await read_exact_object(store, hash, kDeprecatedTableHeaderSize),
              "deserializing name table");
  auto parts = deprecated_table_parts(header.span().first<kDeprecatedTableHeaderSize>());
  MURV_CO_TRY(storage::Bytes entries, co_await store->read_object(parts.entries, kMaxDeprecatedEntryBytes),
              "reading name table entry buffer");
  MURV_CO_TRY(storage::Bytes data, co_await store->read_object(parts.data, kMaxDeprecatedDataBytes),
              "reading name table data buffer");
  co_return make_deprecated_name_table(entries.span(), data.span());
}

// The state-wide name table of inline-name blocks, read once per state.
base::Task<StateResult<DeprecatedNameTableHandle>> load_deprecated_name_table(RevisionStateHandle state,
                                                                             StoreAccessHandle store) {
  {
    std::shared_lock lock(state->tree_lock);
    if (state->deprecated_name_table) co_return state->deprecated_name_table;
  }
  MURV_CO_TRY(auto permit, co_await take_permit(state->deprecated_name_table_lock, "Failed to deserialize name table"));
  {
    std::shared_lock lock(state->tree_lock);
    if (state->deprecated_name_table) co_return state->deprecated_name_table;
  }
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  DeprecatedNameTable table;
  if (!storage::is_zero_hash(tree.deprecated_name_table_hash())) {
    MURV_CO_TRY(table, co_await read_deprecated_name_table(store, tree.deprecated_name_table_hash()),
                "Failed to deserialize name table");
  }
  std::unique_lock lock(state->tree_lock);
  if (!state->deprecated_name_table) {
    state->deprecated_name_table = std::make_shared<const DeprecatedNameTable>(std::move(table));
  }
  co_return state->deprecated_name_table;
}

base::Task<StateResult<NodeBlockHandle>> decode_node_block(RevisionStateHandle state, StoreAccessHandle store,
                                                           storage::Hash hash) {
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, kInlineNameBlockSize),
              "Deserialize node block failed");
  DeprecatedNameTableHandle table;
  if (inline_block_uses_name_table(bytes.span())) {
    MURV_CO_TRY(table, co_await load_deprecated_name_table(state, store));
  }
  MURV_CO_TRY(NodeBlockHandle block, decode_node_block_bytes(bytes.span(), table.get()),
              "Deserialize node block failed");
  co_return block;
}

// The cached node block list, read when it is too short for `index`.
base::Task<StateResult<BlockList>> node_block_list_for(RevisionStateHandle state, StoreAccessHandle store,
                                                       const TreeHeader& tree, std::uint64_t index) {
  auto cached = [&] {
    std::shared_lock lock(state->tree_lock);
    return state->node_block_list;
  };
  if (BlockList list = cached(); block_list_length(*list) > index) co_return list;
  MURV_CO_TRY(auto permit, co_await take_permit(state->node_block_list_lock, "Failed to deserialize node block"));
  if (BlockList list = cached(); block_list_length(*list) > index) co_return list;
  if (storage::is_zero_hash(tree.node_block_list_hash())) {
    co_return std::make_shared<const std::vector<std::uint8_t>>(block_list_of_length({}, tree.node_block_count()));
  }
  MURV_CO_TRY(BlockList list, co_await read_block_list(store, tree.node_block_list_hash(), tree.node_block_count()),
              "Failed to deserialize node block list");
  std::unique_lock lock(state->tree_lock);
  state->node_block_list = list;
  co_return list;
}

}  // namespace

NodeBlockHandle loaded_node_block(const RevisionState& state, std::uint64_t index) {
  std::shared_lock lock(state.tree_lock);
  return live_block(state, index);
}

base::Task<StateResult<NodeBlockHandle>> load_node_block(RevisionStateHandle state, StoreAccessHandle store,
                                                         std::uint64_t index) {
  {
    std::shared_lock lock(state->tree_lock);
    if (auto block = live_block(*state, index)) co_return block;
  }
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  if (index >= tree.node_block_count()) co_return std::unexpected(invalid_block_index(index));
  MURV_CO_TRY(auto permit, co_await take_permit(state->block_load_lock(index), "Failed to deserialize node block"));
  {
    std::shared_lock lock(state->tree_lock);
    if (auto block = live_block(*state, index)) co_return block;
  }
  MURV_CO_TRY(BlockList list, co_await node_block_list_for(state, store, tree, index));
  if (block_list_length(*list) <= index) co_return std::unexpected(invalid_block_index(index));
  const storage::Hash hash = block_list_entry(*list, index);
  if (storage::is_zero_hash(hash)) {
    NodeBlockHandle block = new_empty_node_block();
    if (index == 0) block->counters().slots_used = 1;  // the root's slot
    co_return insert_block(*state, std::move(block), index, false, tree.node_block_count());
  }
  MURV_CO_TRY(NodeBlockHandle block, co_await decode_node_block(state, store, hash));
  co_return insert_block(*state, std::move(block), index, true, tree.node_block_count());
}

base::Task<StateResult<void>> load_name_table(NodeBlockHandle block, StoreAccessHandle store) {
  storage::Hash hash;
  {
    std::shared_lock lock(block->lock);
    if (block->names_loaded) co_return StateResult<void>{};
    hash = block->image->header.name_table_hash;
  }
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, kNodeNameMaxSize),
              "Deserialize deprecated name table failed");
  base::HeapBuf names = base::new_node_name_heapbuf();
  base::heapbuf_set_capacity(names, bytes.size());
  if (!bytes.empty()) std::memcpy(names.block().data(), bytes.data(), bytes.size());
  names.set_len(bytes.size());
  std::unique_lock lock(block->lock);
  if (!block->names_loaded) {
    block->names = std::move(names);
    block->names_loaded = true;
  }
  co_return StateResult<void>{};
}

base::Task<StateResult<NodeBlockHandle>> node_block_of(RevisionStateHandle state, StoreAccessHandle store,
                                                       std::uint64_t index) {
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, index));
  MURV_CO_TRY_VOID(co_await load_name_table(block, store));
  co_return block;
}

base::Task<StateResult<FileMetadataBlockHandle>> load_file_metadata_block(RevisionStateHandle state,
                                                                          StoreAccessHandle store,
                                                                          std::uint64_t index) {
  {
    std::shared_lock lock(state->tree_lock);
    if (auto block = live_metadata_block(*state, index)) co_return block;
  }
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  if (index >= tree.node_block_count()) co_return std::unexpected(invalid_block_index(index));
  MURV_CO_TRY(auto permit, co_await take_permit(state->block_load_lock(index), "Failed to deserialize metadata"));
  BlockList list;
  {
    std::unique_lock lock(state->tree_lock);
    if (auto block = live_metadata_block(*state, index)) co_return block;
    grow_to(state->loaded_metadata_blocks, tree.node_block_count());
    list = state->metadata_block_list;
  }
  if (block_list_length(*list) <= index && !storage::is_zero_hash(tree.file_metadata_block_list_hash())) {
    MURV_CO_TRY(auto list_permit,
                co_await take_permit(state->metadata_block_list_lock, "Failed to deserialize metadata"));
    {
      std::shared_lock lock(state->tree_lock);
      list = state->metadata_block_list;
    }
    if (block_list_length(*list) <= index) {
      MURV_CO_TRY(list,
                  co_await read_block_list(store, tree.file_metadata_block_list_hash(), tree.node_block_count()),
                  "Failed to deserialize file metadata block list");
      std::unique_lock lock(state->tree_lock);
      state->metadata_block_list = list;
    }
  }
  auto block = std::make_shared<FileMetadataBlock>();
  if (const storage::Hash hash = block_list_entry(*list, index); !storage::is_zero_hash(hash)) {
    MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, kFileMetadataBlockSize),
                "Failed to deserialize file metadata block");
    MURV_CO_TRY(block->data, decode_file_metadata_block(bytes.span()), "Failed to deserialize file metadata block");
  }
  std::unique_lock lock(state->tree_lock);
  grow_to(state->loaded_metadata_blocks, index + 1);
  if (auto existing = live_metadata_block(*state, index)) co_return existing;
  state->loaded_metadata_blocks[index] = block;
  co_return block;
}

base::Task<StateResult<std::vector<storage::Hash>>> node_block_hashes(RevisionStateHandle state,
                                                                      StoreAccessHandle store) {
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  if (storage::is_zero_hash(tree.node_block_list_hash())) co_return std::vector<storage::Hash>{};
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(tree.node_block_list_hash(), kMaxBlockListBytes),
              "Failed to deserialize node block list");
  co_return block_list_hashes(bytes.span());
}

}  // namespace murv::revision
