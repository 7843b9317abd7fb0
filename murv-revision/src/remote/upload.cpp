#include "murv-revision/src/remote/upload.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kPushTarget = "murv_revision::branch::push";
constexpr std::uint32_t kAddressValueType = 1;

base::Task<ObjectResult<storage::FetchedFragment>> load_raw(const RepositoryContext& repository, Address address) {
  auto getting = storage::get_with_retry(repository.immutable_store, repository.partition, address);
  MURV_CO_TRY(auto raw, co_await std::move(getting), "loading raw fragment from store");
  co_return raw;
}

// The local entry now says that the server holds the fragment.
base::Task<void> mark_remote_held(const RepositoryContext& repository, Address address, storage::Fragment header) {
  header.flags |= storage::fragment_flags::kRemoteDurable;
  auto marking = repository.immutable_store->put(repository.partition, address, header, std::nullopt, false);
  (void)co_await std::move(marking);
}

base::Task<bool> copy_on_server(const RepositoryContext& repository, RemoteStorageSession& session, Address address) {
  auto reachable = session.check_partition(repository.partition);
  if (!co_await std::move(reachable)) co_return false;
  auto copying = session.copy(repository.partition, Address{address.hash, storage::Context{}}, address.context);
  auto copied = co_await std::move(copying);
  if (!copied) {
    MURV_LOG_DEBUG(kPushTarget, "Copy of {} refused ({}), uploading instead", storage::address_text(address),
                   copied.error().message());
  }
  co_return copied.has_value();
}

}  // namespace

base::Task<ObjectResult<void>> put_with_retry(RemoteStorageSession& session, Address address,
                                              storage::FetchedFragment raw, base::Backoff backoff) {
  for (;;) {
    auto putting = session.put(address, raw.header, raw.payload);
    auto put = co_await std::move(putting);
    if (put) co_return ObjectResult<void>{};
    if (put.error().holds<error_set::SlowDown>()) {
      if (co_await base::wait_backoff(backoff)) continue;
      co_return error_set::fail_text("Failed to store fragments, remote error");
    }
    if (put.error().holds<error_set::Disconnected>()) {
      co_return error_set::fail(error_set::NotConnected{});
    }
    co_return std::unexpected(error_set::wrap_error_with_message<ImmutableError>(
        std::move(put.error()), "Failed to store fragments, remote error"));
  }
}

base::Task<ObjectResult<void>> upload_object(RepositoryContextHandle repository, RemoteStorageSession& session,
                                             Address address, base::Backoff backoff) {
  MURV_CO_TRY(auto raw, co_await load_raw(*repository, address));
  co_return co_await put_with_retry(session, address, std::move(raw), backoff);
}

base::Task<ObjectResult<void>> push_fragment(RepositoryContextHandle repository, RemoteSessionHandle session,
                                             Address address, bool copy_candidate,
                                             std::shared_ptr<PushCounters> counters, base::Backoff backoff) {
  if (copy_candidate && co_await copy_on_server(*repository, *session, address)) {
    counters->copied.fetch_add(1);
    auto header = co_await repository->immutable_store->metadata(repository->partition, address);
    if (header) co_await mark_remote_held(*repository, address, header->header);
    co_return ObjectResult<void>{};
  }
  MURV_CO_TRY(auto raw, co_await load_raw(*repository, address), "loading fragment payload");
  counters->loaded_bytes.fetch_add(raw.payload.size());
  const storage::Fragment header = raw.header;
  const std::uint64_t payload_bytes = raw.payload.size();
  MURV_CO_TRY_VOID(co_await put_with_retry(*session, address, std::move(raw), backoff), "putting fragment to remote");
  counters->uploaded.fetch_add(1);
  counters->uploaded_bytes.fetch_add(payload_bytes);
  co_await mark_remote_held(*repository, address, header);
  co_return ObjectResult<void>{};
}

std::vector<Address> metadata_blob_addresses(std::span<const std::uint8_t> blob) {
  constexpr std::size_t kEntryHead = 12;
  std::vector<Address> addresses;
  std::size_t at = 8;
  while (at + kEntryHead <= blob.size()) {
    const std::uint64_t key_length = storage::load_le32(blob.data() + at);
    const std::uint64_t value_length = storage::load_le32(blob.data() + at + 4);
    const std::uint32_t type = storage::load_le32(blob.data() + at + 8);
    const std::uint64_t value_at = at + kEntryHead + key_length;
    if (value_at + value_length > blob.size()) break;
    if (type == kAddressValueType && value_length == storage::kAddressSize) {
      Address address;
      std::copy_n(blob.data() + value_at, 32, address.hash.begin());
      std::copy_n(blob.data() + value_at + 32, 16, address.context.begin());
      addresses.push_back(address);
    }
    at = value_at + value_length;
  }
  return addresses;
}

base::Task<ObjectResult<void>> publish_repository_metadata(RepositoryContextHandle repository, Hash expected,
                                                           Hash desired, storage::Bytes blob) {
  MURV_CO_TRY(auto connection, co_await repository_remote_state(repository), "remote connection required");
  const auto& correlation_id = current_revision_context()->globals().correlation_id;
  std::string correlation = correlation_id ? lossy_utf8(*correlation_id) : std::string();
  auto opening = connection->storage_session(std::move(correlation), repository->partition);
  MURV_CO_TRY(auto session, co_await std::move(opening), "connecting to storage service");

  std::vector<Address> addresses{Address{desired, storage::Context{}}};
  for (const Address& address : metadata_blob_addresses(blob.span())) addresses.push_back(address);
  auto asking = session->query(addresses);
  MURV_CO_TRY(auto lacking, co_await std::move(asking), "querying server for metadata blob existence");
  for (std::size_t i = 0; i < std::min(lacking.size(), addresses.size()); ++i) {
    if (!lacking[i]) continue;
    MURV_CO_TRY(auto raw, co_await load_raw(*repository, addresses[i]),
                "loading metadata blob from local store for upload");
    MURV_CO_TRY_VOID(co_await put_with_retry(*session, addresses[i], std::move(raw)),
                     "uploading metadata blob to server");
  }

  auto swapping = connection->repository_metadata_set(repository->partition, expected, desired);
  MURV_CO_TRY(auto swapped, co_await std::move(swapping), "repository metadata CAS");
  if (!swapped) co_return error_set::fail_text("repository metadata was modified concurrently");

  RepositoryId repository_id{};
  std::copy(repository->partition.begin(), repository->partition.end(), repository_id.begin());
  const TypedKey key = repository_record_key("repository-metadata", repository_id);
  MutableValue value{};
  std::copy(desired.begin(), desired.end(), value.begin());
  auto storing = repository->mutable_store->store(repository->partition, key.key, value, key.type);
  MURV_CO_TRY_VOID(co_await std::move(storing), "Failed to store repository metadata");
  co_return ObjectResult<void>{};
}

}  // namespace murv::revision
