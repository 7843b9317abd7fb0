// Opening and creating a local immutable store: the store lock, the groups
// with their levels, the info file, and the move of an older layout's
// store-wide pack store into the group pack stores.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

// `root` is the folder that holds "immutable"; none for a store kept only in
// memory. Must run inside the runtime.
Task<error_set::Result<std::shared_ptr<ImmutableStore>, StoreError>> open_immutable_store(
    std::optional<std::filesystem::path> root, ImmutableStoreOptions options);

// The routine every caller uses: opens the store, records its size limits
// and, when asked, makes the whole index resident. The background evictor and
// compactor are the caller's to start (start_store_maintenance).
Task<error_set::Result<std::shared_ptr<ImmutableStoreInterface>, StoreError>> create_repository_immutable_store(
    std::optional<std::filesystem::path> root, ImmutableStoreOptions options, MaintenanceConfig config,
    bool load_whole_index);

// The info file of a store directory: read it, or write the default when it
// is missing.
Task<error_set::Result<ImmutableStoreInfo, StoreError>> open_store_info(std::filesystem::path store_dir);

}  // namespace murv::storage
