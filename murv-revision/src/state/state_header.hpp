#pragma once

#include <span>

#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/state/fixed_record.hpp"

namespace murv::revision {

using error_set::StateError;
using StateHash = storage::Hash;

inline constexpr std::uint32_t kStateHeaderMagic = 0xd37a208e;
inline constexpr std::uint32_t kStateFormatVersion = 2;
// In memory only: the state differs from its stored form.
inline constexpr std::uint32_t kStateChanged = 0x1;
// The flag bits a stored header keeps.
inline constexpr std::uint32_t kStoredStateFlags = 0x1E;
inline constexpr std::uint32_t kStateHasOtherParent = 0x4;

// The root record of a stored revision state; its BLAKE3 hash is the state hash.
struct StateHeader : FixedRecord<320> {
  static constexpr std::size_t kMagicAt = 0;
  static constexpr std::size_t kVersionAt = 4;
  static constexpr std::size_t kFlagsAt = 8;
  static constexpr std::size_t kRevisionNumberAt = 24;
  static constexpr std::size_t kParentAt = 32;
  static constexpr std::size_t kOtherParentAt = 64;
  static constexpr std::size_t kTreeHeaderAt = 96;
  static constexpr std::size_t kMetadataAt = 128;
  static constexpr std::size_t kLinkListAt = 160;
  static constexpr std::size_t kLinkMergeStateAt = 192;

  std::uint32_t magic() const { return u32(kMagicAt); }
  std::uint32_t version() const { return u32(kVersionAt); }
  std::uint32_t flags() const { return u32(kFlagsAt); }
  void set_flags(std::uint32_t flags) { set_u32(kFlagsAt, flags); }
  std::uint64_t revision_number() const { return u64(kRevisionNumberAt); }
  void set_revision_number(std::uint64_t number) { set_u64(kRevisionNumberAt, number); }
  StateHash parent_hash() const { return hash(kParentAt); }
  void set_parent_hash(const StateHash& parent) { set_hash(kParentAt, parent); }
  StateHash other_parent_hash() const { return hash(kOtherParentAt); }
  // Keeps the other-parent flag in step with the hash.
  void set_other_parent_hash(const StateHash& other);
  storage::Hash tree_header_hash() const { return hash(kTreeHeaderAt); }
  storage::Hash metadata_hash() const { return hash(kMetadataAt); }
  storage::Hash link_list_hash() const { return hash(kLinkListAt); }
  storage::Hash link_merge_state_hash() const { return hash(kLinkMergeStateAt); }
};

struct ParsedStateHeader {
  StateHeader header;
  bool rehash_names = false;  // written by the first format: every block's name hashes are redone
};

// Checks magic and version of a stored header and drops the flag bits that are never stored.
error_set::Result<ParsedStateHeader, StateError> parse_state_header(std::span<const std::uint8_t> bytes);

// The header as it is stored: current magic and version, stored flag bits only.
StateHeader header_for_store(StateHeader header);

}  // namespace murv::revision
