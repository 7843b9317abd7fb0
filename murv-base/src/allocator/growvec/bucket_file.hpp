#pragma once

// The layout of a store bucket file: a 16-byte header, the order table's items,
// then the records, with nothing between and nothing after:
//
//   0                 16   BucketHeader (8 store-defined bytes, u64 LE count)
//   16                4n   order table
//   16 + 4n           Rn   records (R = record size)
//
// Writing and reading the file is the I/O driver's job; this gives it the
// ranges to write and the chain to fill.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "murv-base/src/allocator/growvec/byte_ranges.hpp"
#include "murv-base/src/allocator/growvec/growvec.hpp"

namespace murv::base {

inline constexpr std::size_t kBucketHeaderSize = 16;

struct BucketHeader {
  std::array<std::byte, 8> store_bytes{};
  std::uint64_t count = 0;
};

std::array<std::byte, kBucketHeaderSize> encode_bucket_header(const BucketHeader& header);
BucketHeader decode_bucket_header(std::span<const std::byte, kBucketHeaderSize> bytes);

// The ranges of a bucket file in file order. `header` must outlive the ranges.
// REQUIRES: both vectors have the same length (the stores refuse otherwise).
template <typename Order, typename Records>
ByteRanges bucket_file_ranges(std::span<const std::byte, kBucketHeaderSize> header, const Order& order,
                              const Records& records) {
  ByteRanges ranges;
  ranges.emplace_back(header);
  for (auto range : growvec_chunk_bytes(order)) ranges.push_back(range);
  for (auto range : growvec_chunk_bytes(records)) ranges.push_back(range);
  return ranges;
}

// The chain one read fills from file offset 16: the order table, then the records.
template <typename Order, typename Records>
FillChain bucket_fill_chain(Order& order, Records& records) {
  FillChain chain;
  for (auto range : growvec_chunk_bytes_mut(order)) chain.ranges.push_back(range);
  for (auto range : growvec_chunk_bytes_mut(records)) chain.ranges.push_back(range);
  return chain;
}

}  // namespace murv::base
