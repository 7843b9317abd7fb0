#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "murv-base/src/runtime/mutex.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"

namespace murv::revision {

// Opens one storage session of a repository's remote. Holds the repository only weakly, so the
// handle that keeps it never keeps the repository alive.
struct SessionOpener {
  std::string correlation;
  std::weak_ptr<RepositoryContext> repository;
};

// Reuses the connection's session pool while it lives, else starts one and remembers it weakly.
base::Task<error_set::Result<RemoteSessionHandle, RemoteError>> open_storage_session(SessionOpener opener);

// The storage session of a repository's remote, opened when a request first reaches the server
// and kept for the later ones. Speaks the read path's and the write path's session operations.
class SharedRemoteHandle final : public RemoteStorageSession {
 public:
  SharedRemoteHandle(SessionOpener opener, Partition partition)
      : opener_(std::move(opener)), partition_(partition) {}

  const SessionOpener& opener() const { return opener_; }
  // The session, opened on first use; later callers wait for that one open.
  base::Task<error_set::Result<RemoteSessionHandle, RemoteError>> session();

  base::Task<error_set::Result<storage::FetchedFragment, RemoteError>> get(Address address) override;
  base::Task<error_set::Result<storage::FetchedFragment, RemoteError>> get_alternate(Address address) override;
  base::Task<error_set::Result<storage::VerifyAnswer, RemoteError>> verify(Address address, bool heal) override;
  base::Task<error_set::Result<storage::ResolvedRemoteFragment, RemoteError>> get_resolved(
      Hash key, storage::Context context, std::uint32_t value) override;
  void reset() override;

  Partition partition() const override { return partition_; }
  base::Task<error_set::Result<void, RemoteError>> check_partition(Partition partition) override;
  base::Task<error_set::Result<void, RemoteError>> copy(Partition source_partition, Address source_address,
                                                       storage::Context destination_context) override;
  base::Task<error_set::Result<void, RemoteError>> put(Address address, storage::Fragment header,
                                                      storage::Bytes payload) override;
  base::Task<error_set::Result<void, RemoteError>> put_resolved(Hash key, Address address, storage::Fragment header,
                                                               storage::Bytes payload) override;
  base::Task<error_set::Result<void, RemoteError>> store_mutable(Partition partition, storage::MutableKey key,
                                                                storage::MutableValue value,
                                                                storage::MutableKeyType type) override;
  base::Task<error_set::Result<std::vector<bool>, RemoteError>> query(std::vector<Address> addresses) override;

 private:
  RemoteSessionHandle held() const;

  SessionOpener opener_;
  Partition partition_;
  base::AsyncMutex opening_;
  mutable std::mutex slot_lock_;
  RemoteSessionHandle slot_;
};

// The repository's handle, built once by the first caller; later callers share it and its session.
// Reads the running call's correlation id, so it must run inside a call.
std::shared_ptr<SharedRemoteHandle> store_shared_handle(RepositoryContext& repository);

// The handle to attach to a read or write: none when the repository has no remote. A busy slot (a
// connect under way) counts as a remote.
std::shared_ptr<SharedRemoteHandle> remote_handle_if_any(RepositoryContext& repository);

}  // namespace murv::revision
