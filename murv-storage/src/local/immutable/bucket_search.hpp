// Binary search of one bucket: `positions` lists entry numbers in index order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "murv-storage/src/local/immutable/index_entry.hpp"

namespace murv::storage {

enum class SearchDepth : std::uint8_t { Hash = 1, Partition = 2, Full = 3 };

struct BucketSearch {
  std::size_t found = 0;      // position (in index order) of the best match seen
  std::size_t insert_at = 0;  // lower bound of the key
  MatchKind kind = MatchKind::MatchNone;
};

// Binary search over `count` entries in index order; `at(p)` gives the entry
// at position p. REQUIRES: positions name entries and are in index order
// (checked when the bucket is loaded).
template <class At>
BucketSearch search_bucket(std::size_t count, At&& at, const Partition& partition, const Address& address,
                           SearchDepth depth) {
  BucketSearch result;
  const auto cap = static_cast<MatchKind>(depth);
  std::size_t lo = 0;
  std::size_t hi = count;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const ImmutableStoreEntry& entry = at(mid);
    MatchKind level = key_match(address, partition, entry);
    if (level > cap) level = cap;
    if (level > result.kind) {
      result.kind = level;
      result.found = mid;
    }
    if (compare_key(address, partition, entry) > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  result.insert_at = lo;
  return result;
}

// A group level read from disk must be a power of two from 1 to 256.
inline bool is_valid_group_level(std::uint64_t level) { return level >= 1 && level <= 256 && std::has_single_bit(level); }

}  // namespace murv::storage
