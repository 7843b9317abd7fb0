#include "murv-revision/src/state/link_record.hpp"

#include <algorithm>

namespace murv::revision {

LinkRecord LinkRecord::make(const LinkId& link, const BranchId& branch, const storage::Hash& signature,
                            std::uint32_t local_node, std::uint32_t flags) {
  LinkRecord record;
  record.set_field(kLinkIdAt, link);
  record.set_field(kBranchIdAt, branch);
  record.set_hash(kSignatureAt, signature);
  record.set_u32(kLocalNodeAt, local_node);
  record.set_u32(kFlagsAt, flags);
  return record;
}

LinkMergeEntry LinkMergeEntry::make(std::uint32_t node, const LinkRecord& link) {
  LinkMergeEntry entry;
  entry.set_u32(kNodeAt, node);
  std::copy(link.bytes.begin(), link.bytes.end(), entry.bytes.begin() + kLinkAt);
  return entry;
}

std::vector<LinkRecord> decode_link_list(std::span<const std::uint8_t> bytes) {
  return whole_records<LinkRecord>(bytes);
}

std::vector<std::uint8_t> encode_link_list(std::span<const LinkRecord> records) {
  return concatenated_records(records);
}

std::vector<LinkMergeEntry> decode_link_merge_state(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return {};
  const std::uint32_t count = storage::load_le32(bytes.data());
  auto entries = whole_records<LinkMergeEntry>(bytes.subspan(8));
  if (entries.size() > count) entries.resize(count);
  return entries;
}

std::vector<std::uint8_t> encode_link_merge_state(std::span<const LinkMergeEntry> entries) {
  std::vector<std::uint8_t> out(8, 0);
  storage::store_le32(out.data(), static_cast<std::uint32_t>(entries.size()));
  auto body = concatenated_records(entries);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace murv::revision
