#pragma once

#include <span>

#include "murv-revision/src/state/state_header.hpp"

namespace murv::revision {

inline constexpr std::uint32_t kTreeHeaderMagic = 0x3C71BF05;
inline constexpr std::uint32_t kTreeFormatVersion = 1;
inline constexpr std::uint32_t kMaxNodeBlocks = 1'000'000;
inline constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
// The tree header differs from its stored form; kept when stored.
inline constexpr std::uint32_t kTreeChanged = 0x1;

// The record at the head of a state's tree: block count, free-block list head, root hash and
// the hashes of the block lists and the delta block.
struct TreeHeader : FixedRecord<288> {
  static constexpr std::size_t kMagicAt = 0;
  static constexpr std::size_t kVersionAt = 4;
  static constexpr std::size_t kFlagsAt = 8;
  static constexpr std::size_t kNodeBlockCountAt = 12;
  static constexpr std::size_t kDeltaEntryCountAt = 16;
  static constexpr std::size_t kFirstFreeBlockAt = 20;
  static constexpr std::size_t kRootSizeAt = 24;
  static constexpr std::size_t kRootHashAt = 32;
  static constexpr std::size_t kNodeBlockListAt = 64;
  static constexpr std::size_t kDeprecatedNameTableAt = 96;
  static constexpr std::size_t kFileMetadataBlockListAt = 128;
  static constexpr std::size_t kDeltaBlockAt = 160;

  std::uint32_t flags() const { return u32(kFlagsAt); }
  void mark_changed() { set_u32(kFlagsAt, flags() | kTreeChanged); }
  bool changed() const { return (flags() & kTreeChanged) != 0; }
  std::uint32_t node_block_count() const { return u32(kNodeBlockCountAt); }
  void set_node_block_count(std::uint32_t count) { set_u32(kNodeBlockCountAt, count); }
  std::uint32_t delta_entry_count() const { return u32(kDeltaEntryCountAt); }
  std::uint32_t first_free_block() const { return u32(kFirstFreeBlockAt); }
  void set_first_free_block(std::uint32_t block) { set_u32(kFirstFreeBlockAt, block); }
  std::uint64_t root_size() const { return u64(kRootSizeAt); }
  storage::Hash root_hash() const { return hash(kRootHashAt); }
  storage::Hash node_block_list_hash() const { return hash(kNodeBlockListAt); }
  storage::Hash deprecated_name_table_hash() const { return hash(kDeprecatedNameTableAt); }
  storage::Hash file_metadata_block_list_hash() const { return hash(kFileMetadataBlockListAt); }
  storage::Hash delta_block_hash() const { return hash(kDeltaBlockAt); }
};

// The header of a state that has no tree yet: one block, block 0 heads the free-block list.
TreeHeader new_tree_header();

// Checks magic, version and block count of a stored tree header, in that order.
error_set::Result<TreeHeader, StateError> parse_tree_header(std::span<const std::uint8_t> bytes);

}  // namespace murv::revision
