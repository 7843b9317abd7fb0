#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/remote_slot.hpp"
#include "murv-revision/src/records/mutable_records.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::revision {

using InstanceId = std::array<std::uint8_t, 16>;

class SharedRemoteHandle;
struct RepositoryLock;
struct RepositoryFilter;

// An open repository as the engine reaches its stores: shared by reference count by every
// operation on it.
struct RepositoryContext : std::enable_shared_from_this<RepositoryContext> {
  std::shared_ptr<const void> write_token;  // held only by opens for a modifying call
  InstanceId instance_id{};
  Partition partition{};
  storage::ImmutableStoreHandle immutable_store;
  std::shared_ptr<MutableRecordStore> mutable_store;
  std::optional<std::filesystem::path> dot_directory;
  std::optional<std::filesystem::path> working_tree;
  std::string repository_text;
  std::shared_ptr<RemoteSlot> remote_slot = std::make_shared<RemoteSlot>();
  bool no_remote_write = false;
  bool no_remote_cache = false;
  bool write_in_place_switch = false;
  // Set by the repository open: the data directory's lock, held while any context of
  // the opening lives; the working tree's filter; whether files are written in place.
  std::shared_ptr<RepositoryLock> lock;
  std::shared_ptr<const RepositoryFilter> filter;
  bool direct_write = false;

  // Built on first need by store_shared_handle.
  std::shared_mutex shared_handle_lock;
  std::shared_ptr<SharedRemoteHandle> shared_handle;
  // The connection's session pool, never kept alive from here.
  std::shared_mutex session_pool_lock;
  std::weak_ptr<SessionPool> session_pool;
};

using RepositoryContextHandle = std::shared_ptr<RepositoryContext>;

// "RepositoryContext(<32 hex digits of the partition>)".
std::string repository_context_text(const RepositoryContext& repository);

// The remote connection, waiting while a connect runs; NoRemote without one, the connect's
// error after a failed one.
base::Task<error_set::Result<RemoteConnectionHandle, RemoteError>> repository_remote_state(
    RepositoryContextHandle repository);

}  // namespace murv::revision
