#pragma once

#include <memory>
#include <optional>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_records.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"

namespace murv::storage {

// Resolved writes store content and bind a key to it in the same operation: a record of kind
// Resolve in the mutable store whose value is the content's hash. The content is stored
// before any mapping points at it, and the remote mapping is written before the local one.
// Empty content removes the mapping instead.

// A file by its path.
base::Task<error_set::Result<WriteResult, StorageError>> store_file_resolved(WriteTarget target, WriteOptions options,
                                                                             Hash key, std::string path,
                                                                             std::shared_ptr<LocalMutableStore> mutable_store);

// Bytes in memory: the content stored and the mapping written (removed when empty).
base::Task<error_set::Result<WriteResult, StorageError>> store_bytes_resolved(WriteTarget target, WriteOptions options,
                                                                              Hash key, Bytes content,
                                                                              std::shared_ptr<LocalMutableStore> mutable_store);

// Stores the content; with a session the key goes with the upload, so that the remote binds
// it while storing (the top list's upload for content larger than one fragment).
base::Task<error_set::Result<WriteResult, StorageError>> store_buffer_resolved(WriteTarget target, WriteOptions options,
                                                                               Hash key, Bytes content,
                                                                               std::optional<MemoryPermit> permit);

// Binds the key to the stored content: on the remote first (unless the upload bound it
// already), then locally.
base::Task<error_set::Result<WriteResult, StorageError>> publish_resolve_mapping(
    Partition partition, Hash key, WriteResult result, std::shared_ptr<LocalMutableStore> mutable_store,
    std::shared_ptr<StorageSession> session);

// Removes the key's mapping locally and binds it to empty content on the remote.
base::Task<error_set::Result<WriteResult, StorageError>> remove_resolve_mapping(
    Partition partition, Hash key, Context context, std::shared_ptr<LocalMutableStore> mutable_store,
    std::shared_ptr<StorageSession> session);

}  // namespace murv::storage
