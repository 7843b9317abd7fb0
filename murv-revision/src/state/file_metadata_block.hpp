#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

inline constexpr std::size_t kFileMetadataHeaderSize = 32;
inline constexpr std::size_t kFileMetadataEntrySize = 128;
inline constexpr std::size_t kFileMetadataBlockSize = kFileMetadataHeaderSize + 512 * kFileMetadataEntrySize;
// The older form: 511 entries.
inline constexpr std::size_t kNarrowFileMetadataBlockSize = kFileMetadataHeaderSize + 511 * kFileMetadataEntrySize;

// The per-file data of the 512 nodes of one node block: metadata blob hash, repository and two
// history records per slot. The image is the stored form.
struct FileMetadataBlock {
  mutable std::shared_mutex lock;
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kFileMetadataBlockSize, 0);
  bool dirty = false;
  std::uint64_t changes = 0;  // bumped with every change; a write clears `dirty` only if unchanged since

  storage::Hash metadata_hash(std::uint32_t slot) const;
  // Under the write lock. True when the block was clean before.
  bool set_metadata_hash(std::uint32_t slot, const storage::Hash& hash);
  std::span<const std::uint8_t> entry(std::uint32_t slot) const;
};

using FileMetadataBlockHandle = std::shared_ptr<FileMetadataBlock>;

// A stored block of either size as a current image; block flags read as zero. Any other size
// is refused.
error_set::Result<std::vector<std::uint8_t>, error_set::StateError> decode_file_metadata_block(
    std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> widen_file_metadata_block(std::span<const std::uint8_t> narrow);

}  // namespace murv::revision
