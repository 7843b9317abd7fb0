#pragma once

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/local/mutable/mutable_key.hpp"

namespace murv::storage {

using error_set::RemoteError;

// The storage session of one remote as the write path uses it. Each call starts the server
// session on first use (concurrent callers share that one start) and reports a failed start
// as its own failure.
class StorageSession {
 public:
  virtual ~StorageSession() = default;

  // The partition of the repository this session serves.
  virtual Partition partition() const = 0;
  // Succeeds when the connection may read `partition`; NotAuthorized otherwise.
  virtual base::Task<error_set::Result<void, RemoteError>> check_partition(Partition partition) = 0;
  // The server copies what `source_partition` holds under `source_address` into this session's
  // partition under (the same hash, `destination_context`).
  virtual base::Task<error_set::Result<void, RemoteError>> copy(Partition source_partition, Address source_address,
                                                               Context destination_context) = 0;
  virtual base::Task<error_set::Result<void, RemoteError>> put(Address address, Fragment header, Bytes payload) = 0;
  // Uploads the fragment and binds `key` to it.
  virtual base::Task<error_set::Result<void, RemoteError>> put_resolved(Hash key, Address address, Fragment header,
                                                                       Bytes payload) = 0;
  // Sets a keyed record on the remote.
  virtual base::Task<error_set::Result<void, RemoteError>> store_mutable(Partition partition, MutableKey key,
                                                                        MutableValue value, MutableKeyType type) = 0;
};

}  // namespace murv::storage
