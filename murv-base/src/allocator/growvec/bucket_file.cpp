#include "murv-base/src/allocator/growvec/bucket_file.hpp"

namespace murv::base {

std::array<std::byte, kBucketHeaderSize> encode_bucket_header(const BucketHeader& header) {
  std::array<std::byte, kBucketHeaderSize> bytes{};
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = header.store_bytes[i];
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<std::byte>(header.count >> (8 * i));
  return bytes;
}

BucketHeader decode_bucket_header(std::span<const std::byte, kBucketHeaderSize> bytes) {
  BucketHeader header;
  for (std::size_t i = 0; i < 8; ++i) header.store_bytes[i] = bytes[i];
  for (std::size_t i = 0; i < 8; ++i) header.count |= static_cast<std::uint64_t>(bytes[8 + i]) << (8 * i);
  return header;
}

}  // namespace murv::base
