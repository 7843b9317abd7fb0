#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "murv-base/src/runtime/once_cell.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/write_records.hpp"
#include "murv-storage/src/read/read_session.hpp"

namespace murv::storage {

// Whether a working-tree file still holds stored content.
enum class ContentComparison : std::uint8_t {
  Same = 0,
  Different = 1,   // proven different: size, whole-file hash or a chunk hash
  NotMatched = 2,  // the stored list was unusable, or the address a write would give differs
  Unreadable = 3,  // the file could not be examined; nothing was compared
};

// Hashes computed for one file, reused by later comparisons of it; each is set once, and when
// two comparisons race the first value stays.
struct FileHashCache {
  std::string path;
  base::OnceCell<Hash> whole_hash;    // BLAKE3 of the whole content
  base::OnceCell<Hash> address_hash;  // the hash part of the Address a write of the file gives
};

// The whole file's hash against `expected`: Same, Different, or Unreadable when it cannot be
// read. Holds memory permits for `permit_bytes` while the content is in memory.
base::Task<ContentComparison> compare_whole_hash(FileHashCache& cache, std::uint64_t permit_bytes,
                                                 const Hash& expected);

// The hash of the Address a write of the file with these options and target would give,
// against `expected`: Same, NotMatched, or Unreadable when the file cannot be opened. Nothing
// is stored (the options' address_only is forced on).
base::Task<error_set::Result<ContentComparison, StorageError>> compare_address_hash(FileHashCache& cache,
                                                                                    const Hash& expected,
                                                                                    WriteOptions options,
                                                                                    WriteTarget target);

// Whether the file still holds the content stored under `address`, reading as little as it
// can: sizes first, whole-file hashes for small files, and for large ones a walk along the
// stored fragment list chunk by chunk that stops at the first chunk that differs. Writes
// nothing.
base::Task<error_set::Result<ContentComparison, StorageError>> compare_file_with_content(
    ImmutableStoreHandle store, ReadSessionHandle session, Partition partition, Address address,
    std::optional<std::uint64_t> expected_size, std::shared_ptr<FileHashCache> cache);

}  // namespace murv::storage
