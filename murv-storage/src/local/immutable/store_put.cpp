// put: record one fragment under (partition, address) and, when the caller
// hands the payload over, keep it in a pack file of the address's group.
#include <execinfo.h>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/payload_check.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

std::string backtrace_text() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string text;
  for (int i = 0; i < n && symbols; ++i) {
    text += symbols[i];
    text += '\n';
  }
  std::free(symbols);
  return text;
}

// Reads back what was just appended and checks it against the address, so
// that a bad write is refused before any record points at it.
Task<Result<void, StoreError>> verify_written(std::shared_ptr<ImmutableStore> store, std::uint32_t group,
                                              const Address& address, const ImmutableData& record) {
  auto bytes = co_await load_payload(store, group, record);
  if (!bytes) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Store write verify failed: {}\n{}", bytes.error().message(),
                  backtrace_text());
    co_return std::unexpected(std::move(bytes).error());
  }
  Fragment header{record.flags, record.size_payload, record.size_content};
  auto hash = fragment_content_hash(header, bytes->span());
  if (!hash) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Store write verify failed: {}\n{}", hash.error().message(),
                  backtrace_text());
    co_return error_set::detail::forward_failure(std::move(hash).error(), std::source_location::current(),
                                                 "Store write verify failed");
  }
  if (*hash != address.hash) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Store write verify failed: Hash verification failed {} != {}\n{}",
                  hash_text(*hash), hash_text(address.hash), backtrace_text());
    co_return std::unexpected(error_set::internal_error_from_text<StoreError>("Failed to verify written data"));
  }
  co_return Result<void, StoreError>{};
}

Task<Result<void, StoreError>> store_stage(std::shared_ptr<ImmutableStore> store, PutRequest request,
                                           std::optional<Bytes> payload) {
  if (request.size_payload == 0) {
    co_return std::unexpected(error_set::internal_error_from_text<StoreError>("Invalid payload"));
  }
  if (request.size_payload > FRAGMENT_SIZE_THRESHOLD) {
    co_return std::unexpected(error_set::new_internal_error<StoreError>(fmt::format(
        "fragment size_payload {} exceeds FRAGMENT_SIZE_THRESHOLD {}", request.size_payload, FRAGMENT_SIZE_THRESHOLD)));
  }
  if (payload && payload->size() != request.size_payload) {
    co_return std::unexpected(error_set::new_internal_error<StoreError>(
        fmt::format("fragment payload length mismatch on store: buffer {} vs size_payload {}", payload->size(),
                    request.size_payload)));
  }
  request.has_payload = payload.has_value();

  ImmutableData record;
  std::uint32_t group_number = request.address.hash[0];
  {
    MURV_CO_TRY(WriteLockedBucket locked, co_await write_lock_bucket(store, request.address.hash));
    BucketTables& tables = locked.bucket->tables;
    PutPlan plan = plan_put(tables, request);
    if (plan.kind == PutPlan::Kind::Collision) {
      co_return std::unexpected(error_set::new_internal_error<StoreError>(
          fmt::format("Hash collision in immutable store for {} size {}, previous entry has size {}",
                      hash_text(request.address.hash), request.size_content, plan.held_size_content)));
    }
    if (plan.overwrote_tombstone) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Overwriting obliterated fragment for address: {}",
                    address_text(request.address));
    }
    if (plan.kind == PutPlan::Kind::Complete) {
      if (plan.changed) locked.group->mark_dirty(locked.number);
      co_return Result<void, StoreError>{};
    }
    record = plan.record;
    if (plan.kind == PutPlan::Kind::WritePayload) {
      if (payload->size() < request.size_payload) {
        MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET,
                       "Failed storing immutable data, payload length {} does not match fragment payload size {} "
                       "for {}",
                       payload->size(), request.size_payload, address_text(request.address));
        co_return std::unexpected(error_set::internal_error_from_text<StoreError>("Invalid payload"));
      }
      MURV_CO_TRY(StoreLocation location, co_await locked.group->packstore->store(*payload),
                  "Failed storing immutable data, packstore write failed");
      record.pack_file = location.pack_file;
      record.pack_offset = location.pack_offset;
      if (store->options().verify_write) {
        MURV_CO_TRY_VOID(co_await verify_written(store, group_number, request.address, record));
      }
    }
    record.last_access = unix_now_seconds();
    record_put(tables, request, plan, record);
    locked.group->mark_dirty(locked.number);
  }
  if ((record.flags & FLAG_STICKY) == 0 || store->options().sticky_deferred_write) {
    co_await store->schedule_group_write(group_number);
  }
  co_return Result<void, StoreError>{};
}

}  // namespace

Task<Result<void, StoreError>> ImmutableStore::put(Partition partition, Address address, Fragment header,
                                                   std::optional<Bytes> payload, bool force) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  if (header.flags & 0x200000) header.flags &= 0x1F03FF;
  if (payload) {
    MURV_CO_TRY_VOID(check_fragment_payload_length(header, payload->size()));
  } else if (header.size_payload > FRAGMENT_SIZE_THRESHOLD) {
    co_return std::unexpected(error_set::new_internal_error<StoreError>(
        fmt::format("fragment size_payload {} exceeds FRAGMENT_SIZE_THRESHOLD {} on put", header.size_payload,
                    FRAGMENT_SIZE_THRESHOLD)));
  }
  PutRequest request{.partition = partition,
                     .address = address,
                     .flags = header.flags,
                     .size_payload = header.size_payload,
                     .size_content = header.size_content,
                     .has_payload = payload.has_value(),
                     .force = force};
  if (force && payload) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Force overwrite fragment in local store");
    MURV_CO_TRY_VOID(co_await store_stage(self, request, std::move(payload)),
                     "Failed to store in immutable store for put {}", hash_text(address.hash));
    co_return Result<void, StoreError>{};
  }
  MURV_CO_TRY(LookupAnswer found, co_await lookup_entry(self, partition, address),
              "Failed to find in immutable store for put {}.", hash_text(address.hash));
  if (found.match != MatchKind::MatchNone && found.data.size_content != header.size_content) {
    if (!is_obliterated(found.data)) {
      co_return std::unexpected(error_set::internal_error_from_text<StoreError>("Hash collision"));
    }
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Overwriting obliterated fragment at {}", address_text(address));
  }
  if (found.match == MatchKind::MatchFull) {
    const bool needs_payload = found.data.pack_file == 0 && payload.has_value();
    const bool newly_sticky = (header.flags & FLAG_STICKY) != 0 && (found.data.flags & FLAG_STICKY) == 0;
    if (!needs_payload && !newly_sticky && !force) co_return Result<void, StoreError>{};
    request.flags |= found.data.flags & FLAG_STICKY;
  }
  MURV_CO_TRY_VOID(co_await store_stage(self, request, std::move(payload)),
                   "Failed to store in immutable store for put {}.", hash_text(address.hash));
  co_return Result<void, StoreError>{};
}

}  // namespace murv::storage
