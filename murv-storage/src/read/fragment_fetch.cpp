#include "murv-storage/src/read/fragment_fetch.hpp"

#include <optional>
#include <utility>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/retry/backoff.hpp"
#include "murv-storage/src/fragment/inflight_writes.hpp"
#include "murv-storage/src/read/remote_pass.hpp"

namespace murv::storage {

using error_set::make_error;

namespace {

constexpr const char* kLog = "murv_storage::read";

ReadError address_not_found(const Address& address,
                            std::source_location where = std::source_location::current()) {
  return make_error<ReadError>(error_set::AddressNotFound{address_bytes(address)}, where);
}

base::Task<error_set::Result<FetchedFragment, error_set::RemoteError>> request_fragment(ReadSession& session, Address address,
                                                                               bool alternate) {
  if (alternate) co_return co_await session.get_alternate(address);
  co_return co_await session.get(address);
}

}  // namespace

base::Task<ReadResult<FetchedFragment>> get_with_retry(ImmutableStoreHandle store, Partition partition,
                                                       Address address) {
  base::Backoff backoff = fetch_backoff();
  for (;;) {
    auto answer = co_await store->get(partition, address);
    if (answer) co_return FetchedFragment{answer->header, std::move(answer->payload)};
    StoreError& error = answer.error();
    if (error.holds<error_set::SlowDown>()) {
      if (co_await base::wait_backoff(backoff)) continue;
      co_return std::unexpected(make_error<ReadError>(error_set::SlowDown{}));
    }
    if (error.holds<error_set::AddressNotFound>() || error.holds<error_set::PayloadNotFound>()) {
      co_return std::unexpected(address_not_found(address));
    }
    co_return std::unexpected(error_set::wrap_error_with_message<ReadError>(std::move(error), "store get failed"));
  }
}

base::Task<ReadResult<FetchedFragment>> get_fragment(ReadOptions options, ImmutableStoreHandle store,
                                                     Partition partition, Address address,
                                                     ReadSessionHandle session) {
  if (is_zero_hash(address.hash)) co_return FetchedFragment{};
  co_await wait_for_inflight_write(partition, address);

  bool local_corrupt = false;
  // Why the local store could not answer, when it held something or failed: reported when the
  // server cannot be asked.
  std::optional<ReadError> local_failure;
  if (options.local_first) {
    auto local_task = get_with_retry(store, partition, address);
    auto local = co_await std::move(local_task);
    if (local) {
      // The store hands out what it holds unchecked: this is the one check of a local payload.
      auto decoded = decompress_and_verify(local->header, std::move(local->payload), address, options.decompress,
                                           options.verify);
      if (decoded) co_return std::move(*decoded);
      if (decoded.error().holds<error_set::NotSupported>()) co_return std::unexpected(std::move(decoded.error()));
      MURV_LOG_DEBUG(kLog, "Fragment {} failed decompression/verification: {}", hash_text(address.hash),
                     decoded.error().message());
      local_corrupt = true;
      local_failure = std::move(decoded.error());
    } else if (!local.error().holds<error_set::AddressNotFound>()) {
      // A store that checks what it reads reports a damaged payload as a failure of its
      // own: a copy that cannot be read is replaced like one that failed the check here.
      local_corrupt = !local.error().holds<error_set::SlowDown>();
      local_failure = std::move(local.error());
    }
  }

  if (!options.read_remote || !session) {
    if (local_failure) co_return std::unexpected(std::move(*local_failure));
    if (!options.read_remote) co_return std::unexpected(address_not_found(address));
    co_return std::unexpected(address_not_found(address));
  }
  local_failure.reset();

  // A fragment whose local copy was corrupt is always checked when it comes back.
  const bool check = options.verify || local_corrupt;
  bool healed = false;
  for (;;) {
    auto fetched = co_await remote_pass<FetchedFragment>(*session, address, [&] {
      return request_fragment(*session, address, options.use_get_alternate != 0);
    });
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));

    Fragment stored_header = fetched->header;
    stored_header.flags |= FRAGMENT_FLAG_REMOTE;
    Bytes stored_payload = fetched->payload;
    auto decoded = decompress_and_verify(stored_header, std::move(fetched->payload), address, options.decompress, check);
    if (decoded) {
      if (options.cache_remote || local_corrupt || (decoded->header.flags & fragment_flags::kLocalCache)) {
        // A failed write-back leaves the answer as it is.
        auto put = store->put(partition, address, stored_header, std::move(stored_payload), local_corrupt);
        [[maybe_unused]] auto kept = co_await std::move(put);
      }
      co_return std::move(*decoded);
    }
    ReadError error = std::move(decoded.error());
    if (error.holds<error_set::NotSupported>()) co_return std::unexpected(std::move(error));
    if (healed) {
      MURV_LOG_ERROR(kLog, "Fragment {} still corrupt after heal: {}", hash_text(address.hash), error.message());
      co_return std::unexpected(std::move(error));
    }
    MURV_LOG_WARN(kLog, "Fragment {}: {}. Attempting heal.", hash_text(address.hash), error.message());
    auto verdict = co_await session->verify(address, true);
    if (!verdict || verdict->healed != 1) {
      MURV_LOG_ERROR(kLog, "Server did not heal fragment {}", hash_text(address.hash));
      co_return std::unexpected(std::move(error));
    }
    MURV_LOG_DEBUG(kLog, "Server healed fragment {}, retrying fetch", hash_text(address.hash));
    healed = true;
  }
}

}  // namespace murv::storage
