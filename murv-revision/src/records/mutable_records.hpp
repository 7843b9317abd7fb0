#pragma once

#include <memory>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/local/mutable/mutable_key.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"

namespace murv::revision {

using error_set::StoreError;
using storage::MutableKey;
using storage::MutableKeyType;
using storage::MutableValue;

// The records of a repository's mutable store as the engine reads and writes them. A missing
// record (or one set to zero) is AddressNotFound; any other error is a real failure.
class MutableRecordStore {
 public:
  virtual ~MutableRecordStore() = default;
  virtual base::Task<error_set::Result<MutableValue, StoreError>> load(storage::Partition partition, MutableKey key,
                                                                       MutableKeyType type) = 0;
  virtual base::Task<error_set::Result<void, StoreError>> store(storage::Partition partition, MutableKey key,
                                                                MutableValue value, MutableKeyType type) = 0;
  // Every record of one kind in a partition, records set to zero included.
  virtual base::Task<error_set::Result<std::vector<storage::MutableListItem>, StoreError>> list(
      storage::Partition partition, MutableKeyType type);
  // Writes the changed records to disk.
  virtual base::Task<error_set::Result<void, StoreError>> flush(bool durable);
};

// The local mutable store behind that interface.
std::shared_ptr<MutableRecordStore> local_mutable_records(std::shared_ptr<storage::LocalMutableStore> store);

}  // namespace murv::revision
