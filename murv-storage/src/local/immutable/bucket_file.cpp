#include "murv-storage/src/local/immutable/bucket_file.hpp"

#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::storage {

std::array<std::uint8_t, BUCKET_HEADER_SIZE> bucket_header(std::uint32_t version, std::uint64_t count) {
  std::array<std::uint8_t, BUCKET_HEADER_SIZE> header{};
  auto c = static_cast<std::uint32_t>(count);
  std::memcpy(header.data(), &version, 4);
  std::memcpy(header.data() + 8, &c, 4);
  return header;
}

std::uint64_t bucket_record_size(std::uint32_t version) {
  switch (version) {
    case 1: return 100;
    case 2: return 96;
    case 3: return 96;
    default: return 100;
  }
}

BucketShape classify_bucket(std::span<const std::uint8_t> first, std::uint64_t file_size, std::string_view path) {
  BucketShape shape;
  if (file_size < BUCKET_HEADER_SIZE || first.size() < BUCKET_HEADER_SIZE) {
    shape.kind = BucketShape::Kind::Corrupt;
    shape.failure = fmt::format("file size {} smaller than header size {}", file_size, BUCKET_HEADER_SIZE);
    return shape;
  }
  shape.version = load_le32(first.data());
  shape.count = load_le32(first.data() + 8);
  if (shape.version == 0 || shape.version >= 0xFFFF) {
    shape.kind = BucketShape::Kind::Corrupt;
    shape.failure = fmt::format("invalid store version {}", shape.version);
    return shape;
  }
  if (shape.version > BUCKET_VERSION_FAN_OUT) {
    shape.kind = BucketShape::Kind::Newer;
    return shape;
  }
  std::uint64_t body = file_size - BUCKET_HEADER_SIZE;
  std::uint64_t expected = body / bucket_record_size(shape.version);
  // A legacy file is accepted both padded to its version's record size and
  // packed at 4 + 88 bytes per entry (what its entries take); either way the
  // header count must fit.
  if (is_legacy_version(shape.version) && shape.count != expected &&
      shape.count == body / (4 + LEGACY_ENTRY_SIZE)) {
    expected = shape.count;
  }
  if (expected == 0 && shape.count == 0) {
    shape.kind = BucketShape::Kind::Empty;
    return shape;
  }
  // A header that promises entries the file does not hold is a torn or
  // damaged file, never an empty bucket.
  if (shape.count != expected) {
    shape.kind = BucketShape::Kind::Corrupt;
    shape.failure = fmt::format("bad index file, unexpected count {} when expecting {} for index file {}", shape.count,
                                expected, path);
    return shape;
  }
  shape.kind = BucketShape::Kind::Records;
  return shape;
}

}  // namespace murv::storage
