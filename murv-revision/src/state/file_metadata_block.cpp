#include "murv-revision/src/state/file_metadata_block.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::revision {

std::span<const std::uint8_t> FileMetadataBlock::entry(std::uint32_t slot) const {
  return std::span(data).subspan(kFileMetadataHeaderSize + (slot & 0x1FF) * kFileMetadataEntrySize,
                                 kFileMetadataEntrySize);
}

storage::Hash FileMetadataBlock::metadata_hash(std::uint32_t slot) const {
  storage::Hash hash;
  std::memcpy(hash.data(), entry(slot).data(), hash.size());
  return hash;
}

bool FileMetadataBlock::set_metadata_hash(std::uint32_t slot, const storage::Hash& hash) {
  std::memcpy(data.data() + kFileMetadataHeaderSize + (slot & 0x1FF) * kFileMetadataEntrySize, hash.data(),
              hash.size());
  ++changes;
  return !std::exchange(dirty, true);
}

std::vector<std::uint8_t> widen_file_metadata_block(std::span<const std::uint8_t> narrow) {
  std::vector<std::uint8_t> wide(kFileMetadataBlockSize, 0);
  std::memcpy(wide.data(), narrow.data(), 8);
  std::memcpy(wide.data() + kFileMetadataHeaderSize, narrow.data() + kFileMetadataHeaderSize,
              kNarrowFileMetadataBlockSize - kFileMetadataHeaderSize);
  return wide;
}

error_set::Result<std::vector<std::uint8_t>, error_set::StateError> decode_file_metadata_block(
    std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> image;
  if (bytes.size() == kFileMetadataBlockSize) {
    image.assign(bytes.begin(), bytes.end());
  } else if (bytes.size() == kNarrowFileMetadataBlockSize) {
    image = widen_file_metadata_block(bytes);
  } else {
    return error_set::fail_text(
        fmt::format("unexpected size: slice {} vs buffer {}", bytes.size(), kFileMetadataBlockSize));
  }
  storage::store_le32(image.data(), 0);
  return image;
}

}  // namespace murv::revision
