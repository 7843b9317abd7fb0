// What a search of one bucket answers, and the group levels a bucket count may take.
#pragma once

#include <bit>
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

// A group level read from disk must be a power of two from 1 to 256.
inline bool is_valid_group_level(std::uint64_t level) { return level >= 1 && level <= 256 && std::has_single_bit(level); }

}  // namespace murv::storage
