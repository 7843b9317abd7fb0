#pragma once

#include <cstddef>
#include <cstdint>

#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::storage {

// A fragment list's payload is a plain run of 40-byte entries, in content order, with no
// header, count or padding: the hash of the named fragment (a chunk, or a sublist's entry
// bytes) and the absolute offset, in the whole content, of its first byte (u64, little-endian).
struct FragmentListEntry {
  Hash hash{};
  std::uint64_t offset_content = 0;
  bool operator==(const FragmentListEntry&) const = default;
};

inline constexpr std::size_t kFragmentListEntrySize = 40;
// The most entries one list fragment holds: 262,120 bytes, the largest multiple of 40 that
// fits FRAGMENT_SIZE_THRESHOLD.
inline constexpr std::size_t kMaxFragmentListEntries = 6553;
inline constexpr std::size_t kMaxFragmentListBytes = kMaxFragmentListEntries * kFragmentListEntrySize;

void write_list_entry(std::uint8_t* out, const FragmentListEntry& entry);
FragmentListEntry read_list_entry(const std::uint8_t* in);

}  // namespace murv::storage
