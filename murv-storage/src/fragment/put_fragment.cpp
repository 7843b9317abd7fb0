#include "murv-storage/src/fragment/put_fragment.hpp"

#include <mutex>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"

namespace murv::storage {
namespace {

constexpr std::string_view kLogTarget = "murv_storage::write";

using Counter = FragmentWriteCounts::Counter;
using error_set::Result;

std::mutex g_backoff_mutex;
base::Backoff g_write_retry_backoff = base::kFragmentTransferBackoff;

void count(const std::shared_ptr<FragmentWriteCounts>& counts, Counter counter, std::uint64_t amount = 1) {
  if (counts) counts->add(counter, amount);
}

std::uint64_t content_bytes(const Fragment& header) { return header.is_fragment_list() ? 0 : header.size_content; }

bool is_slow_down(const auto& error) { return error.template holds<error_set::SlowDown>(); }

// A server-side copy of the same content held in another partition or under another
// context. Any failure abandons the copy; the caller uploads instead.
base::Task<bool> try_remote_copy(const PutRequest& request) {
  const ResolvedAddress& answer = request.answer;
  StorageSession& session = *request.session;
  if (answer.partition != session.partition()) {
    auto readable = co_await session.check_partition(answer.partition);
    if (!readable) co_return false;
  }
  Address source{request.address.hash, answer.context};
  auto copied = co_await session.copy(answer.partition, source, request.address.context);
  co_return copied.has_value();
}

// The payload the local store already holds for the address, when it hashes to the address.
base::Task<std::optional<GetAnswer>> verified_local_copy(const PutRequest& request) {
  auto stored = co_await request.store->get(request.partition, request.address);
  if (!stored) co_return std::nullopt;
  auto hash = fragment_content_hash(stored->header, stored->payload.span());
  if (!hash || *hash != request.address.hash) co_return std::nullopt;
  co_return std::move(*stored);
}

base::Task<void> compress_payload(PutRequest& request, CompressionMode mode) {
  std::optional<LimiterPermit> permit = co_await acquire_compress_task_permit();
  auto outcome = compress_fragment(request.header, request.payload.span().first(request.header.size_payload), mode);
  permit.reset();
  if (auto* compressed = std::get_if<CompressedFragment>(&outcome)) {
    request.header = compressed->header;
    request.payload = std::move(compressed->payload);
  }
}

// The upload, with SlowDown retried. Success, or the error that ended it.
base::Task<Result<void, StorageError>> upload(const PutRequest& request) {
  base::Backoff backoff = write_retry_backoff();
  for (;;) {
    // Each attempt sends a new reference to the same payload. (Kept out of a conditional
    // expression: GCC 12 destroys a co_await result there twice.)
    error_set::Result<void, RemoteError> sent;
    if (request.resolve_key) {
      sent = co_await request.session->put_resolved(*request.resolve_key, request.address, request.header,
                                                    request.payload);
    } else {
      sent = co_await request.session->put(request.address, request.header, request.payload);
    }
    if (sent) co_return Result<void, StorageError>{};
    if (!is_slow_down(sent.error())) {
      co_return std::unexpected(storage_error_from_transport(std::move(sent.error()), request.address));
    }
    if (!co_await base::wait_backoff(backoff)) {
      co_return std::unexpected(error_set::make_error<StorageError>(error_set::SlowDown{}));
    }
  }
}

base::Task<Result<void, StorageError>> local_write(const PutRequest& request, std::optional<Bytes> payload,
                                                   bool force) {
  base::Backoff backoff = write_retry_backoff();
  for (;;) {
    auto stored = co_await request.store->put(request.partition, request.address, request.header, payload, force);
    if (stored) co_return Result<void, StorageError>{};
    if (!is_slow_down(stored.error())) co_return error_set::forward<StorageError>(std::move(stored), "store put failed");
    if (!co_await base::wait_backoff(backoff)) {
      co_return std::unexpected(error_set::make_error<StorageError>(error_set::SlowDown{}));
    }
  }
}

}  // namespace

base::Backoff write_retry_backoff() {
  std::lock_guard lock(g_backoff_mutex);
  return g_write_retry_backoff;
}

void set_write_retry_backoff(base::Backoff backoff) {
  std::lock_guard lock(g_backoff_mutex);
  g_write_retry_backoff = backoff;
}

StorageError storage_error_from_transport(RemoteError error, const Address& address) {
  if (error.holds<error_set::Disconnected>()) return error_set::make_error<StorageError>(error_set::Disconnected{});
  if (error.holds<error_set::SlowDown>()) return error_set::make_error<StorageError>(error_set::SlowDown{});
  if (error.holds<error_set::NotFound>() || error.holds<error_set::NoRemote>()) {
    return error_set::make_error<StorageError>(error_set::AddressNotFound{address_bytes(address)});
  }
  return error_set::make_error<StorageError>(error_set::NotConnected{error.message()});
}

base::Task<Result<PutOutcome, StorageError>> put_fragment(PutRequest request) {
  const auto& counts = request.counts;
  count(counts, Counter::fragmentsProcessed);
  count(counts, Counter::processedContentBytes, content_bytes(request.header));

  const ResolvedAddress& answer = request.answer;
  // The store's record says the remote holds exactly this address.
  bool durable = answer.sticky && answer.match == MatchKind::MatchFull;
  bool local_hit = answer.local_payload;
  bool keep_payload = durable ? request.local_cache : true;
  bool remote_done = false;
  bool key_bound = false;
  std::optional<StorageError> upload_error;

  bool copy_possible = !durable && request.session && answer.sticky &&
                       (answer.match == MatchKind::MatchHash || answer.match == MatchKind::MatchPartition) &&
                       !is_zero(answer.partition);
  if (copy_possible && co_await try_remote_copy(request)) {
    count(counts, Counter::remoteWrites);
    count(counts, Counter::remoteCopyWrites);
    durable = true;
    remote_done = true;
    keep_payload = request.local_cache;
  }

  // A held copy that does not hash to its address is replaced, not kept.
  bool replace_local_copy = false;
  if (keep_payload && local_hit) {
    if (auto stored = co_await verified_local_copy(request)) {
      request.header = stored->header;
      request.payload = std::move(stored->payload);
    } else {
      local_hit = false;
      replace_local_copy = true;
    }
  }

  // Lists are never stored compressed; a payload already held is used as stored.
  CompressionMode mode = compression_preference();
  if (keep_payload && mode != CompressionMode::NoCompression && !local_hit && !request.header.is_fragment_list()) {
    co_await compress_payload(request, mode);
  }

  if (!keep_payload) {
    count(counts, Counter::noPayloadFragments);
    count(counts, Counter::noPayloadContentBytes, content_bytes(request.header));
  } else if (request.header.is_fragment_list()) {
    count(counts, Counter::fragmentlists);
    count(counts, Counter::fragmentlistPayloadBytes, request.header.size_payload);
  } else {
    count(counts, Counter::dataFragments);
    count(counts, Counter::dataPayloadBytes, request.header.size_payload);
    count(counts, Counter::dataContentBytes, request.header.size_content);
  }

  if (request.session && !durable) {
    auto uploaded = co_await upload(request);
    if (uploaded) {
      durable = true;
      remote_done = true;
      key_bound = request.resolve_key.has_value();
      count(counts, Counter::remoteWrites);
      count(counts, Counter::remotePutWrites);
      count(counts, Counter::remotePutBytes, request.header.size_payload);
    } else {
      MURV_LOG_WARN(kLogTarget, "Fragment {} was not stored remotely: {}", address_text(request.address),
                    uploaded.error());
      upload_error = std::move(uploaded.error());
    }
  }
  if (!remote_done) {
    if (!request.session) {
      count(counts, Counter::localOnlyWrites);
    } else if (durable) {
      count(counts, Counter::remoteAlreadyDurable);
    } else {
      count(counts, Counter::remoteUploadFailed);
    }
  }

  std::optional<Bytes> local_payload;
  if (durable) {
    request.header.flags |= fragment_flags::kRemoteDurable;
  } else {
    request.header.flags &= fragment_flags::kNotDurableMask;
  }
  if (durable && !keep_payload) {
    request.permit.reset();
  } else {
    local_payload = request.payload;
    local_hit = true;
  }

  auto written = co_await local_write(request, local_payload, replace_local_copy && local_payload.has_value());
  request.permit.reset();
  request.inflight_guard.finish();
  if (!written) co_return std::unexpected(std::move(written.error()));
  count(counts, Counter::localWrites);
  if (local_payload) {
    count(counts, Counter::localPayloadWrites);
    count(counts, Counter::localPayloadBytes, local_payload->size());
  } else {
    count(counts, Counter::localMetadataWrites);
  }
  co_return PutOutcome{local_hit, durable, key_bound, std::move(upload_error)};
}

}  // namespace murv::storage
