#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "murv-revision/src/object/immutable_objects.hpp"

namespace murv::revision {

enum class ContentComparison : std::uint8_t {
  Same = 0,
  Different = 1,       // sizes, the known hash, the whole-file hash or a chunk hash differ
  AddressDiffers = 2,  // the address a write of the file would give differs
  FileUnreadable = 3,
};

// A content hash of the file the caller may already hold; used only when `validity` is 0.
struct KnownHash {
  storage::Hash hash{};
  std::uint32_t validity = 1;
};

// Files up to this size are decided by a valid known hash alone.
inline constexpr std::uint64_t kKnownHashLimit = 32768;

// Whether the file at `path` holds the content stored under `address`, reading as little as it
// can and writing nothing.
base::Task<ObjectResult<ContentComparison>> compare_file_with_object(RepositoryContextHandle repository,
                                                                     std::optional<std::uint64_t> expected_size,
                                                                     std::filesystem::path path, KnownHash known,
                                                                     Address address);

}  // namespace murv::revision
