#pragma once

#include <span>
#include <vector>

#include "murv-revision/src/state/fixed_record.hpp"

namespace murv::revision {

using LinkId = std::array<std::uint8_t, 16>;
using BranchId = std::array<std::uint8_t, 16>;

// One link of a state's link list; a link is named by (link_id, local_node).
struct LinkRecord : FixedRecord<76> {
  static constexpr std::size_t kLinkIdAt = 0;
  static constexpr std::size_t kBranchIdAt = 16;
  static constexpr std::size_t kSignatureAt = 32;
  static constexpr std::size_t kLocalNodeAt = 64;
  static constexpr std::size_t kFlagsAt = 68;
  static constexpr std::size_t kReservedAt = 72;

  LinkId link_id() const { return field<16>(kLinkIdAt); }
  BranchId branch_id() const { return field<16>(kBranchIdAt); }
  void set_branch_id(const BranchId& branch) { set_field(kBranchIdAt, branch); }
  storage::Hash signature() const { return hash(kSignatureAt); }
  void set_signature(const storage::Hash& signature) { set_hash(kSignatureAt, signature); }
  std::uint32_t local_node() const { return u32(kLocalNodeAt); }
  std::uint32_t flags() const { return u32(kFlagsAt); }

  static LinkRecord make(const LinkId& link, const BranchId& branch, const storage::Hash& signature,
                         std::uint32_t local_node, std::uint32_t flags);
  bool names(const LinkId& link, std::uint32_t node) const { return link_id() == link && local_node() == node; }
};

// One link a merge across linked repositories has finished.
struct LinkMergeEntry : FixedRecord<84> {
  static constexpr std::size_t kNodeAt = 0;
  static constexpr std::size_t kLinkAt = 8;

  std::uint32_t node() const { return u32(kNodeAt); }
  LinkRecord link() const { return record_from<LinkRecord>(std::span(bytes).subspan(kLinkAt)); }
  static LinkMergeEntry make(std::uint32_t node, const LinkRecord& link);
};

// The stored link list: records end to end, no header; a shorter tail is ignored.
std::vector<LinkRecord> decode_link_list(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_link_list(std::span<const LinkRecord> records);

// The stored link merge state: u32 count, u32 reserved, then the entries; entries beyond the
// count or beyond the bytes are not taken.
std::vector<LinkMergeEntry> decode_link_merge_state(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_link_merge_state(std::span<const LinkMergeEntry> entries);

}  // namespace murv::revision
