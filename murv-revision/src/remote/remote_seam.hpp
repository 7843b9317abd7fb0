#pragma once

// What the engine needs of a remote, as narrow interfaces that the connection and session
// subsystems implement; tests speak them through an in-process fake.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/storage_session.hpp"
#include "murv-storage/src/read/read_session.hpp"

namespace murv::revision {

using error_set::RemoteError;
using storage::Address;
using storage::Hash;
using storage::Partition;

// One storage session of a remote: the read path's and the write path's operations, and the
// batched presence query.
class RemoteStorageSession : public storage::ReadSession, public storage::StorageSession {
 public:
  // One flag per address, set when the server lacks it.
  virtual base::Task<error_set::Result<std::vector<bool>, RemoteError>> query(std::vector<Address> addresses) = 0;
};

using RemoteSessionHandle = std::shared_ptr<RemoteStorageSession>;

// The storage sessions of one partition on one connection, handed out round robin.
struct SessionPool {
  std::vector<RemoteSessionHandle> sessions;
  std::atomic<std::uint64_t> counter{0};

  RemoteSessionHandle select();
};

// One item of a revision list answer.
struct RevisionListItem {
  storage::Bytes record;  // the state data record as the server has it
  Hash state_hash{};
  Hash second_hash{};
};

// The remote connection of a repository.
class RemoteConnection {
 public:
  virtual ~RemoteConnection() = default;
  // A pool of storage sessions for `partition`, their server sessions started.
  virtual base::Task<error_set::Result<std::shared_ptr<SessionPool>, RemoteError>> start_server_session(
      std::string correlation, Partition partition) = 0;
  // One storage session of the connection's pool for `partition`, round robin.
  virtual base::Task<error_set::Result<RemoteSessionHandle, RemoteError>> storage_session(std::string correlation,
                                                                                         Partition partition) = 0;
  // Replaces the repository's metadata pointer `expected` by `desired`; true when the server did.
  virtual base::Task<error_set::Result<bool, RemoteError>> repository_metadata_set(Partition partition, Hash expected,
                                                                                  Hash desired) = 0;
  // The revision list the server gives from `from` on (newest first).
  virtual base::Task<error_set::Result<std::vector<RevisionListItem>, RemoteError>> revision_list(
      Partition partition, Hash from) = 0;
};

using RemoteConnectionHandle = std::shared_ptr<RemoteConnection>;

}  // namespace murv::revision
