#include "murv-storage/src/local/immutable/index_entry.hpp"

#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace murv::storage {

const char* match_kind_name(MatchKind kind) {
  switch (kind) {
    case MatchKind::MatchNone: return "MatchNone";
    case MatchKind::MatchHash: return "MatchHash";
    case MatchKind::MatchPartition: return "MatchPartition";
    case MatchKind::MatchFull: return "MatchFull";
  }
  return "MatchNone";
}

namespace {
int compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  int c = std::memcmp(a, b, size);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

int compare_key(const Address& address, const Partition& partition, const ImmutableStoreEntry& entry) {
  if (int c = compare_bytes(address.hash.data(), entry.address.hash.data(), 32)) return c;
  if (int c = compare_bytes(partition.data(), entry.partition.data(), 16)) return c;
  return compare_bytes(address.context.data(), entry.address.context.data(), 16);
}

int compare_entries(const ImmutableStoreEntry& a, const ImmutableStoreEntry& b) {
  return compare_key(a.address, a.partition, b);
}

MatchKind key_match(const Address& address, const Partition& partition, const ImmutableStoreEntry& entry) {
  if (address.hash != entry.address.hash) return MatchKind::MatchNone;
  if (partition != entry.partition) return MatchKind::MatchHash;
  if (address.context != entry.address.context) return MatchKind::MatchPartition;
  return MatchKind::MatchFull;
}

std::string debug_text(const ImmutableData& data) {
  return fmt::format(
      "ImmutableData {{ flags: {}, size_payload: {}, size_content: {}, pack_offset: {}, pack_file: {}, "
      "last_access: {} }}",
      data.flags, data.size_payload, data.size_content, data.pack_offset, data.pack_file, data.last_access);
}

std::string debug_text(const ImmutableStoreEntry& entry) {
  return fmt::format(
      "ImmutableStoreEntry {{ address: Address {{ hash: {}, context: {} }}, partition: {}, data: {} }}",
      entry.address.hash, entry.address.context, entry.partition, debug_text(entry.data));
}

}  // namespace murv::storage
