#include "murv-revision/src/state/read_state.hpp"

namespace murv::revision {
namespace {

// Missing objects are "not found"; overload passes as it is; anything else is a failed read.
StateError state_read_failure(StateError error) {
  if (error.holds<error_set::AddressNotFound>()) {
    return StateError(error_set::traced_from_error(error_set::NotFound{}, std::move(error),
                                                   "state data address not found"));
  }
  if (error.holds<error_set::PayloadNotFound>()) {
    return StateError(error_set::traced_from_error(error_set::NotFound{}, std::move(error),
                                                   "state data payload not found"));
  }
  if (error.holds<error_set::SlowDown>()) return error;
  return error_set::wrap_error_with_message<StateError>(std::move(error), "Failed to read state data");
}

}  // namespace

base::Task<StateResult<RevisionStateHandle>> read_state_data(StateHash hash, StoreAccessHandle store) {
  if (storage::is_zero_hash(hash)) co_return new_empty_state();
  auto bytes = co_await read_exact_object(store, hash, StateHeader::kSize);
  if (!bytes) co_return std::unexpected(state_read_failure(std::move(bytes).error()));
  MURV_CO_TRY(ParsedStateHeader parsed, parse_state_header(bytes->span()));
  co_return new_state_from_header(parsed.header, hash, parsed.rehash_names);
}

base::Task<StateResult<TreeHeader>> read_tree_header(RevisionStateHandle state, StoreAccessHandle store) {
  {
    std::shared_lock lock(state->tree_lock);
    if (state->tree) co_return *state->tree;
  }
  const storage::Hash tree_hash = copy_state_header(*state).tree_header_hash();
  if (storage::is_zero_hash(tree_hash)) {
    std::unique_lock lock(state->tree_lock);
    if (!state->tree) {
      state->tree = new_tree_header();
      state->loaded_blocks.emplace_back();
    }
    co_return *state->tree;
  }
  MURV_CO_TRY(storage::Bytes bytes, co_await read_exact_object(store, tree_hash, TreeHeader::kSize),
              "Failed to deserialize tree");
  MURV_CO_TRY(TreeHeader tree, parse_tree_header(bytes.span()));
  std::unique_lock lock(state->tree_lock);
  if (!state->tree) state->tree = tree;
  co_return *state->tree;
}

base::Task<StateResult<std::vector<storage::Hash>>> state_part_hashes(RevisionStateHandle state,
                                                                      StoreAccessHandle store) {
  const StateHeader header = copy_state_header(*state);
  std::vector<storage::Hash> hashes = {header.link_list_hash(), header.metadata_hash(), header.tree_header_hash()};
  MURV_CO_TRY(TreeHeader tree, co_await read_tree_header(state, store));
  hashes.push_back(tree.node_block_list_hash());
  hashes.push_back(tree.file_metadata_block_list_hash());
  hashes.push_back(tree.delta_block_hash());
  if (!storage::is_zero_hash(tree.deprecated_name_table_hash())) hashes.push_back(tree.deprecated_name_table_hash());
  hashes.push_back(current_state_hash(*state));
  co_return hashes;
}

}  // namespace murv::revision
