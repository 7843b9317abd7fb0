// Index records of the local immutable store: the 96-byte entry kept in
// buckets (in memory and, byte for byte, in bucket files), its key order and
// the flag conventions shared by every operation that moves a payload
// location from one record to another.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "murv-storage/src/fragment/address.hpp"

namespace murv::storage {

inline constexpr std::uint32_t FLAG_FRAGMENT_LIST = 0x1;
inline constexpr std::uint32_t FLAG_OBLITERATED = 0x100;
inline constexpr std::uint32_t FLAG_STICKY = 0x40000;
inline constexpr std::uint32_t FLAG_LOCAL_PAYLOAD = 0x100000;
// Bits that describe the payload and travel with it when a location is copied.
inline constexpr std::uint32_t PAYLOAD_FLAG_MASK = 0x2303FF;
// Bits that belong to the record and stay when its location changes.
inline constexpr std::uint32_t RECORD_FLAG_MASK = 0x1C0000;

struct ImmutableData {
  std::uint32_t flags = 0;
  std::uint32_t size_payload = 0;
  std::uint64_t size_content = 0;
  std::uint32_t pack_offset = 0;
  std::uint32_t pack_file = 0;
  std::uint64_t last_access = 0;

  friend bool operator==(const ImmutableData&, const ImmutableData&) = default;
};

struct ImmutableStoreEntry {
  Address address;
  Partition partition{};
  ImmutableData data;
};

// The entry tables are written to and read from bucket files as they lie in
// memory, so the layout must be exactly the stored one.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ImmutableData) == 32);
static_assert(offsetof(ImmutableData, size_content) == 8);
static_assert(offsetof(ImmutableData, pack_offset) == 16);
static_assert(offsetof(ImmutableData, pack_file) == 20);
static_assert(offsetof(ImmutableData, last_access) == 24);
static_assert(sizeof(ImmutableStoreEntry) == 96);
static_assert(offsetof(ImmutableStoreEntry, partition) == 48);
static_assert(offsetof(ImmutableStoreEntry, data) == 64);
static_assert(alignof(ImmutableStoreEntry) == 8);

enum MatchKind : std::uint32_t {
  MatchNone = 0,
  MatchHash = 1,
  MatchPartition = 2,
  MatchFull = 3,
};

const char* match_kind_name(MatchKind kind);

inline bool is_obliterated(const ImmutableData& data) { return (data.flags & FLAG_OBLITERATED) != 0; }

// A tombstone is exactly 0x100 with every other field 0.
inline ImmutableData tombstone_data() { return ImmutableData{.flags = FLAG_OBLITERATED}; }
inline bool is_tombstone(const ImmutableData& data) { return data.flags == FLAG_OBLITERATED; }

// Flags of a record that takes over the payload location of `source_flags`:
// payload bits from the source, record bits kept, and the local-payload bit
// saying whether a location is held at all. The obliterated bit describes a
// record, not its payload: a location never carries it to another record.
inline std::uint32_t moved_payload_flags(std::uint32_t source_flags, std::uint32_t record_flags,
                                         std::uint32_t pack_file) {
  std::uint32_t flags = (source_flags & PAYLOAD_FLAG_MASK & ~FLAG_OBLITERATED) | (record_flags & RECORD_FLAG_MASK);
  return pack_file != 0 ? (flags | FLAG_LOCAL_PAYLOAD) : (flags & ~FLAG_LOCAL_PAYLOAD);
}

// Index order: hash, then partition, then context, bytes compared unsigned.
int compare_key(const Address& address, const Partition& partition, const ImmutableStoreEntry& entry);
int compare_entries(const ImmutableStoreEntry& a, const ImmutableStoreEntry& b);
// How far (address, partition) agrees with the entry's key.
MatchKind key_match(const Address& address, const Partition& partition, const ImmutableStoreEntry& entry);

inline bool same_hash(const Address& a, const Address& b) { return a.hash == b.hash; }

std::string debug_text(const ImmutableData& data);
std::string debug_text(const ImmutableStoreEntry& entry);

}  // namespace murv::storage
