#include "murv-revision/src/remote/shared_remote_handle.hpp"

#include "murv-revision/src/context/execution_context.hpp"

namespace murv::revision {

base::Task<error_set::Result<RemoteSessionHandle, RemoteError>> open_storage_session(SessionOpener opener) {
  RepositoryContextHandle repository = opener.repository.lock();
  if (!repository) co_return error_set::fail(error_set::NoRemote{});
  {
    std::shared_lock lock(repository->session_pool_lock);
    if (auto pool = repository->session_pool.lock()) co_return pool->select();
  }
  auto connection = co_await repository_remote_state(repository);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  auto pool = co_await (*connection)->start_server_session(opener.correlation, repository->partition);
  if (!pool) co_return std::unexpected(std::move(pool.error()));
  {
    std::unique_lock lock(repository->session_pool_lock);
    repository->session_pool = *pool;
  }
  co_return (*pool)->select();
}

RemoteSessionHandle SharedRemoteHandle::held() const {
  std::lock_guard lock(slot_lock_);
  return slot_;
}

base::Task<error_set::Result<RemoteSessionHandle, RemoteError>> SharedRemoteHandle::session() {
  if (auto session = held()) co_return session;
  auto opening = co_await opening_.lock();
  if (auto session = held()) co_return session;
  auto opened = co_await open_storage_session(opener_);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  std::lock_guard lock(slot_lock_);
  slot_ = *opened;
  co_return slot_;
}

#define MURV_WITH_SESSION(call)                          \
  auto session = co_await this->session();               \
  if (!session) co_return std::unexpected(std::move(session.error())); \
  co_return co_await (*session)->call

base::Task<error_set::Result<storage::FetchedFragment, RemoteError>> SharedRemoteHandle::get(Address address) {
  MURV_WITH_SESSION(get(address));
}
base::Task<error_set::Result<storage::FetchedFragment, RemoteError>> SharedRemoteHandle::get_alternate(
    Address address) {
  MURV_WITH_SESSION(get_alternate(address));
}
base::Task<error_set::Result<storage::VerifyAnswer, RemoteError>> SharedRemoteHandle::verify(Address address,
                                                                                            bool heal) {
  MURV_WITH_SESSION(verify(address, heal));
}
base::Task<error_set::Result<storage::ResolvedRemoteFragment, RemoteError>> SharedRemoteHandle::get_resolved(
    Hash key, storage::Context context, std::uint32_t value) {
  MURV_WITH_SESSION(get_resolved(key, context, value));
}
base::Task<error_set::Result<void, RemoteError>> SharedRemoteHandle::check_partition(Partition partition) {
  MURV_WITH_SESSION(check_partition(partition));
}
base::Task<error_set::Result<void, RemoteError>> SharedRemoteHandle::copy(Partition source_partition,
                                                                         Address source_address,
                                                                         storage::Context destination_context) {
  MURV_WITH_SESSION(copy(source_partition, source_address, destination_context));
}
base::Task<error_set::Result<void, RemoteError>> SharedRemoteHandle::put(Address address, storage::Fragment header,
                                                                        storage::Bytes payload) {
  MURV_WITH_SESSION(put(address, header, std::move(payload)));
}
base::Task<error_set::Result<void, RemoteError>> SharedRemoteHandle::put_resolved(Hash key, Address address,
                                                                                 storage::Fragment header,
                                                                                 storage::Bytes payload) {
  MURV_WITH_SESSION(put_resolved(key, address, header, std::move(payload)));
}
base::Task<error_set::Result<void, RemoteError>> SharedRemoteHandle::store_mutable(Partition partition,
                                                                                  storage::MutableKey key,
                                                                                  storage::MutableValue value,
                                                                                  storage::MutableKeyType type) {
  MURV_WITH_SESSION(store_mutable(partition, key, value, type));
}
base::Task<error_set::Result<std::vector<bool>, RemoteError>> SharedRemoteHandle::query(
    std::vector<Address> addresses) {
  MURV_WITH_SESSION(query(std::move(addresses)));
}

#undef MURV_WITH_SESSION

void SharedRemoteHandle::reset() {
  RemoteSessionHandle session;
  {
    std::lock_guard lock(slot_lock_);
    session = std::move(slot_);
  }
  if (session) session->reset();
}

std::shared_ptr<SharedRemoteHandle> store_shared_handle(RepositoryContext& repository) {
  {
    std::shared_lock lock(repository.shared_handle_lock);
    if (repository.shared_handle) return repository.shared_handle;
  }
  std::unique_lock lock(repository.shared_handle_lock);
  if (repository.shared_handle) return repository.shared_handle;
  const auto& correlation_id = current_revision_context()->globals().correlation_id;
  SessionOpener opener{.correlation = correlation_id ? lossy_utf8(*correlation_id) : std::string(),
                       .repository = repository.weak_from_this()};
  repository.shared_handle = std::make_shared<SharedRemoteHandle>(std::move(opener), repository.partition);
  return repository.shared_handle;
}

std::shared_ptr<SharedRemoteHandle> remote_handle_if_any(RepositoryContext& repository) {
  bool has_remote = true;
  if (auto guard = repository.remote_slot->lock.try_read()) {
    has_remote = !std::holds_alternative<NoRemoteConfigured>(repository.remote_slot->state);
  }
  return has_remote ? store_shared_handle(repository) : nullptr;
}

}  // namespace murv::revision
