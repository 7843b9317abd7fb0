#pragma once

#include <map>
#include <mutex>

#include "murv-revision/src/state/store_access.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::revision {

// The repositories a process has open, by identifier, so that link nodes can reach them.
class RepositoryDirectory {
 public:
  void add(const RepositoryId& id, StoreAccessHandle store);
  StoreAccessHandle find(const RepositoryId& id) const;

 private:
  mutable std::mutex mutex_;
  std::map<RepositoryId, std::weak_ptr<StoreAccess>> stores_;
};

// State objects in an immutable store, written and read through the storage write and read
// paths.
class StorageStoreAccess final : public StoreAccess, public std::enable_shared_from_this<StorageStoreAccess> {
 public:
  StorageStoreAccess(storage::ImmutableStoreHandle store, storage::Partition partition, RepositoryId id,
                     std::shared_ptr<RepositoryDirectory> directory);

  base::Task<error_set::Result<storage::Bytes, error_set::StateError>> read_object(storage::Hash hash,
                                                                               std::uint64_t max_size) override;
  base::Task<error_set::Result<storage::Hash, error_set::StateError>> write_object(storage::Bytes bytes,
                                                                               bool state_header) override;
  RepositoryId repository_id() const override { return id_; }
  base::Task<error_set::Result<StoreAccessHandle, error_set::StateError>> linked_repository(RepositoryId id) override;

 private:
  storage::ImmutableStoreHandle store_;
  storage::Partition partition_;
  RepositoryId id_;
  std::shared_ptr<RepositoryDirectory> directory_;
};

}  // namespace murv::revision
