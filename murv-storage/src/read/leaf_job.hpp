#pragma once

#include <cstdint>

#include "murv-storage/src/fragment/address.hpp"

namespace murv::storage {

// One leaf piece of a streamed read: bytes [piece_start, piece_end) of the leaf's own content,
// which belong at dest_offset of the requested range. chunk_size is the leaf's window in its
// list: the length its content must have.
struct LeafJob {
  Address address;
  std::uint64_t piece_start = 0;
  std::uint64_t piece_end = 0;
  std::uint64_t dest_offset = 0;
  std::uint64_t chunk_size = 0;
};

}  // namespace murv::storage
