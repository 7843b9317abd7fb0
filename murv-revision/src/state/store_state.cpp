#include "murv-revision/src/state/store_state.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-revision/src/node/name_table.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::state";

using EncodeOutcome = StateResult<EncodedBlock>;

// Waits for every task; the first error wins, and a task that did not complete counts as one.
base::Task<StateResult<std::vector<EncodedBlock>>> join_encoders(base::JoinSet<EncodeOutcome>& tasks,
                                                                 std::string join_context) {
  std::vector<EncodedBlock> done;
  std::optional<StateError> failure;
  while (auto outcome = co_await tasks.join_next()) {
    if (!*outcome) {
      if (!failure) {
        failure = error_set::wrap_error_with_message<StateError>(error_set::StringError{"task failure"}, join_context);
      }
    } else if (!**outcome) {
      if (!failure) failure = std::move(**outcome).error();
    } else {
      done.push_back(***outcome);
    }
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return done;
}

// Puts a dirty block that regained room back at the head of the free-block list.
void relink_regained_block(NodeBlock& block, std::uint64_t index, TreeHeader& tree) {
  std::unique_lock lock(block.lock);
  if (!block.regained_room || tree.first_free_block() == index) return;
  block.image->header.next_free_block = tree.first_free_block();
  tree.set_first_free_block(static_cast<std::uint32_t>(index));
  tree.mark_changed();
  block.regained_room = false;  // once on the list, it is not linked in a second time
}

template <class T>
T copy_under(std::shared_mutex& lock, const T& value) {
  std::shared_lock guard(lock);
  return value;
}

// The cached list with the new hashes put in, stored; the tree header gets its hash.
base::Task<StateResult<BlockList>> store_block_list(RevisionStateHandle state, StoreAccessHandle store,
                                                    BlockList RevisionState::*cache, TreeHeader& tree,
                                                    std::size_t hash_at, const std::vector<EncodedBlock>& done,
                                                    std::string context) {
  std::uint64_t entries = tree.node_block_count();
  for (const EncodedBlock& e : done) entries = std::max(entries, e.index + 1);
  auto list = block_list_of_length(*copy_under(state->tree_lock, (*state).*cache), entries);
  for (const EncodedBlock& e : done) {
    std::memcpy(list.data() + e.index * kBlockListEntrySize, e.hash.data(), e.hash.size());
  }
  MURV_CO_TRY(storage::Hash hash, co_await store->write_object(storage::Bytes::copy_of(list), false), context);
  tree.set_hash(hash_at, hash);
  tree.mark_changed();
  co_return std::make_shared<const std::vector<std::uint8_t>>(std::move(list));
}

// A written block stays dirty when it changed after its image was taken.
template <class Entry>
void clear_written(RevisionState& state, std::vector<Entry> RevisionState::*dirty_list,
                   const std::vector<Entry>& written, const std::vector<EncodedBlock>& done) {
  for (const Entry& entry : written) {
    auto it = std::find_if(done.begin(), done.end(), [&](const EncodedBlock& e) { return e.index == entry.index; });
    if (it == done.end()) continue;
    std::unique_lock lock(entry.block->lock);
    if (entry.block->changes == it->changes) entry.block->dirty = false;
  }
  std::unique_lock lock(state.tree_lock);
  std::erase_if(state.*dirty_list, [](const Entry& entry) {
    std::shared_lock block_lock(entry.block->lock);
    return !entry.block->dirty;
  });
}

base::Task<StateResult<void>> mark_every_block_dirty(RevisionStateHandle state, StoreAccessHandle store) {
  MURV_LOG_INFO(kLogTarget, "Updating all state block name hashes");
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  for (std::uint64_t index = 0; index < tree.node_block_count(); ++index) {
    MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, index));
    bool was_clean;
    {
      std::unique_lock lock(block->lock);
      was_clean = !std::exchange(block->dirty, true);
    }
    if (was_clean) mark_block_dirty(*state, block, index);
  }
  co_return StateResult<void>{};
}

template <class Entry, class Encode>
base::Task<StateResult<std::vector<EncodedBlock>>> encode_all(const std::vector<Entry>& entries,
                                                              StoreAccessHandle store, Encode encode,
                                                              std::string join_context) {
  base::JoinSet<EncodeOutcome> tasks;
  for (const Entry& entry : entries) tasks.spawn(encode(entry.block, store, entry.index));
  co_return co_await join_encoders(tasks, join_context);
}

// Encodes the blocks of one dirty list, then stores their list and caches it.
template <class Entry, class Encode>
base::Task<StateResult<std::vector<EncodedBlock>>> store_blocks(RevisionStateHandle state, StoreAccessHandle store,
                                                                const std::vector<Entry>& entries, Encode encode,
                                                                TreeHeader& tree, BlockList RevisionState::*cache,
                                                                std::size_t hash_at, std::string_view what) {
  MURV_CO_TRY(std::vector<EncodedBlock> done,
              co_await encode_all(entries, store, encode, fmt::format("Failed to serialize {} task", what)));
  MURV_CO_TRY(BlockList list, co_await store_block_list(state, store, cache, tree, hash_at, done,
                                                        fmt::format("Failed to serialize {} list", what)));
  std::unique_lock lock(state->tree_lock);
  (*state).*cache = list;
  co_return done;
}

base::Task<StateResult<void>> store_link_list(RevisionStateHandle state, StoreAccessHandle store) {
  auto links = copy_under(state->tree_lock, state->link_list);
  if (!links) co_return StateResult<void>{};
  auto bytes = encode_link_list(*links);
  storage::Hash hash = storage::blake3_hash(bytes);
  if (hash == copy_state_header(*state).link_list_hash()) co_return StateResult<void>{};
  if (links->empty()) {
    MURV_LOG_DEBUG(kLogTarget, "Link list empty, write default hash");
    hash = storage::Hash{};
  } else {
    MURV_CO_TRY(hash, co_await store->write_object(storage::Bytes::copy_of(bytes), false),
                "Failed to serialize link list");
  }
  MURV_LOG_DEBUG(kLogTarget, "Serialized link list to {}", storage::hash_text(hash));
  std::unique_lock lock(state->header_lock);
  state->header.set_hash(StateHeader::kLinkListAt, hash);
  state->header.set_flags(state->header.flags() | kStateChanged);
  co_return StateResult<void>{};
}

base::Task<StateResult<void>> store_tree_header(RevisionStateHandle state, StoreAccessHandle store) {
  auto tree = copy_under(state->tree_lock, state->tree);
  if (!tree || !tree->changed()) co_return StateResult<void>{};
  MURV_CO_TRY(storage::Hash hash, co_await store->write_object(storage::Bytes::copy_of(tree->bytes), false),
              "Failed to serialize tree");
  std::unique_lock lock(state->header_lock);
  state->header.set_hash(StateHeader::kTreeHeaderAt, hash);
  state->header.set_flags(state->header.flags() | kStateChanged);
  co_return StateResult<void>{};
}

base::Task<StateResult<StateHash>> store_state_header(RevisionStateHandle state, StoreAccessHandle store) {
  StateHeader stored;
  {
    std::unique_lock lock(state->header_lock);
    state->header = header_for_store(state->header);
    stored = state->header;
  }
  auto hash = co_await store->write_object(storage::Bytes::copy_of(stored.bytes), true);
  if (!hash) {
    mark_state_changed(*state);
    co_return error_set::add_error_context<StateError>(std::move(hash), "Failed to serialize state");
  }
  co_return *hash;
}

}  // namespace

base::Task<StateResult<EncodedBlock>> encode_node_block(NodeBlockHandle block, StoreAccessHandle store,
                                                        std::uint64_t index) {
  MURV_CO_TRY_VOID(co_await load_name_table(block, store));
  auto image = std::make_shared<NodeBlockImage>();
  std::vector<std::uint8_t> names;
  EncodedBlock encoded{index, {}, 0};
  {
    std::unique_lock lock(block->lock);
    if (compact_name_table(block->counters(), block->image->slots, block->names)) block->dirty = true;
    auto bytes = block->names.bytes();
    names.resize(bytes.size());
    if (!bytes.empty()) std::memcpy(names.data(), bytes.data(), bytes.size());
    std::memcpy(static_cast<void*>(image.get()), block->image.get(), kNodeBlockSize);
    encoded.changes = block->changes;
  }
  storage::Hash names_hash{};
  // Names already stored under the recorded hash are not stored again.
  if (!names.empty() && storage::blake3_hash(names) == image->header.name_table_hash) {
    names_hash = image->header.name_table_hash;
  } else if (!names.empty()) {
    MURV_CO_TRY(names_hash, co_await store->write_object(storage::Bytes::copy_of(names), false),
                "Failed to serialize node block");
  }
  image->header.name_table_hash = names_hash;
  {
    std::unique_lock lock(block->lock);
    block->image->header.name_table_hash = names_hash;
  }
  storage::Bytes image_bytes(image, reinterpret_cast<const std::uint8_t*>(image.get()), kNodeBlockSize);
  MURV_CO_TRY(encoded.hash, co_await store->write_object(image_bytes, false), "Failed to serialize node block");
  co_return encoded;
}

base::Task<StateResult<EncodedBlock>> encode_file_metadata_block(FileMetadataBlockHandle block,
                                                                 StoreAccessHandle store, std::uint64_t index) {
  EncodedBlock encoded{index, {}, 0};
  storage::Bytes image;
  {
    std::shared_lock lock(block->lock);
    image = storage::Bytes::copy_of(block->data);
    encoded.changes = block->changes;
  }
  MURV_CO_TRY(encoded.hash, co_await store->write_object(image, false), "Failed to serialize file metadata block");
  co_return encoded;
}

base::Task<StateResult<StateHash>> store_state(RevisionStateHandle state, StoreAccessHandle store) {
  if ((copy_state_header(*state).flags() & kStateChanged) == 0) co_return current_state_hash(*state);
  if (state->rehash_names) {
    MURV_CO_TRY_VOID(co_await mark_every_block_dirty(state, store));
  }

  auto node_entries = copy_under(state->tree_lock, state->dirty_blocks);
  auto metadata_entries = copy_under(state->tree_lock, state->dirty_metadata_blocks);
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));

  const std::uint32_t first_free_before = tree.first_free_block();
  std::vector<EncodedBlock> nodes_done;
  if (!node_entries.empty()) {
    MURV_LOG_DEBUG(kLogTarget, "Serializing {} dirty blocks", node_entries.size());
    for (const DirtyNodeBlock& entry : node_entries) relink_regained_block(*entry.block, entry.index, tree);
    MURV_CO_TRY(nodes_done, co_await store_blocks(state, store, node_entries, encode_node_block, tree,
                                                  &RevisionState::node_block_list, TreeHeader::kNodeBlockListAt,
                                                  "node block"));
  }
  std::vector<EncodedBlock> metadata_done;
  if (!metadata_entries.empty()) {
    MURV_CO_TRY(metadata_done,
                co_await store_blocks(state, store, metadata_entries, encode_file_metadata_block, tree,
                                      &RevisionState::metadata_block_list, TreeHeader::kFileMetadataBlockListAt,
                                      "file metadata block"));
  }
  if (!node_entries.empty() || !metadata_entries.empty()) {
    // Only the fields this write set: the rest may have changed meanwhile.
    std::unique_lock lock(state->tree_lock);
    state->tree->set_hash(TreeHeader::kNodeBlockListAt, tree.node_block_list_hash());
    state->tree->set_hash(TreeHeader::kFileMetadataBlockListAt, tree.file_metadata_block_list_hash());
    if (tree.first_free_block() != first_free_before) state->tree->set_first_free_block(tree.first_free_block());
    state->tree->mark_changed();
  }
  MURV_CO_TRY_VOID(co_await store_link_list(state, store));
  MURV_CO_TRY_VOID(co_await store_tree_header(state, store));
  MURV_CO_TRY(StateHash hash, co_await store_state_header(state, store));
  {
    std::unique_lock lock(state->tree_lock);
    state->state_hash = hash;
  }
  clear_written(*state, &RevisionState::dirty_blocks, node_entries, nodes_done);
  clear_written(*state, &RevisionState::dirty_metadata_blocks, metadata_entries, metadata_done);
  bool still_dirty;
  {
    std::shared_lock lock(state->tree_lock);
    still_dirty = !state->dirty_blocks.empty() || !state->dirty_metadata_blocks.empty();
  }
  // A change made while this write ran is written by the next one.
  if (still_dirty) mark_state_changed(*state);
  co_return hash;
}

}  // namespace murv::revision
