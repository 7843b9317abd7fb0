#include "murv-revision/src/state/revision_state.hpp"

#include <algorithm>

namespace murv::revision {

RevisionState::RevisionState(const StateHeader& header, const StateHash& hash, bool rehash)
    : header(header), state_hash(hash), rehash_names(rehash) {}

base::Semaphore& RevisionState::block_load_lock(std::uint64_t index) {
  std::call_once(load_locks_made_, [this] {
    block_load_locks_.reserve(kBlockLoadLocks);
    for (std::size_t i = 0; i < kBlockLoadLocks; ++i) block_load_locks_.push_back(std::make_unique<base::Semaphore>(1));
  });
  return *block_load_locks_[index % kBlockLoadLocks];
}

RevisionStateHandle new_state_from_header(const StateHeader& header, const StateHash& hash, bool rehash_names) {
  return std::make_shared<RevisionState>(header, hash, rehash_names);
}

RevisionStateHandle new_empty_state() { return new_state_from_header(StateHeader{}, StateHash{}, false); }

StateHeader copy_state_header(const RevisionState& state) {
  std::shared_lock lock(state.header_lock);
  return state.header;
}

StateHash current_state_hash(const RevisionState& state) {
  std::shared_lock lock(state.tree_lock);
  return state.state_hash;
}

void mark_state_changed(RevisionState& state) {
  std::unique_lock lock(state.header_lock);
  state.header.set_flags(state.header.flags() | kStateChanged);
}

namespace {

template <class Entry, class Handle>
void append_once(std::shared_mutex& lock, std::vector<Entry>& list, Handle block, std::uint64_t index) {
  std::unique_lock guard(lock);
  if (std::none_of(list.begin(), list.end(), [&](const Entry& e) { return e.index == index; })) {
    list.push_back(Entry{std::move(block), index});
  }
}

}  // namespace

void mark_block_dirty(RevisionState& state, NodeBlockHandle block, std::uint64_t index) {
  append_once(state.tree_lock, state.dirty_blocks, std::move(block), index);
}

void mark_metadata_block_dirty(RevisionState& state, FileMetadataBlockHandle block, std::uint64_t index) {
  append_once(state.tree_lock, state.dirty_metadata_blocks, std::move(block), index);
}

}  // namespace murv::revision
