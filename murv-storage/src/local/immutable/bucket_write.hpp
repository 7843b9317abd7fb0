// Writing bucket files. A bucket file is only ever replaced whole: the bytes
// go to "<name>.tmp", which is flushed to disk and renamed over the file, and
// the folder is flushed after the rename. A crash leaves the complete old or
// the complete new file, never a torn one.
#pragma once

#include <filesystem>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

// Writes the bucket's tables to `target`. Takes over the caller's read guard
// and releases it once the bytes are written. A failure marks the bucket
// dirty again, so a later flush retries, and removes the temporary file.
// Without `sync_folder` the rename is not yet durable: the caller flushes the
// folder (once for all the files it writes there) before it relies on it.
// REQUIRES: the caller holds the bucket's load_lock.
Task<error_set::Result<void, StoreError>> write_bucket_file(std::filesystem::path target, IndexBucket& bucket,
                                                            base::RwLock::ReadGuard guard, IndexGroup& group,
                                                            std::uint32_t b, bool sync_folder = true);

// Writes bucket b of the group to its final name when it is marked dirty.
// Takes over the caller's read guard. `sync_folder` as for write_bucket_file.
Task<error_set::Result<void, StoreError>> write_bucket_in_place(IndexGroup& group, const std::filesystem::path& store_dir,
                                                                std::uint32_t b, IndexBucket& bucket,
                                                                base::RwLock::ReadGuard guard, bool sync_folder = true);

}  // namespace murv::storage
