#include "murv-storage/src/fragment/blake3_hash.hpp"

#include <algorithm>

#include <blake3.h>

namespace murv::storage {

Hash blake3_hash(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Hash out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

bool is_zero_hash(const Hash& hash) {
  return std::all_of(hash.begin(), hash.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace murv::storage
