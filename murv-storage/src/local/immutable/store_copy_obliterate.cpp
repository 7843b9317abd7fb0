// copy: a record for another key pointing at a payload already held.
// obliterate: a tombstone in place of the record, and zeros in place of a
// payload no other live record refers to.
#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/payload_check.hpp"

namespace murv::storage {

using error_set::Result;

Task<Result<void, StoreError>> ImmutableStore::copy(Partition source_partition, Address source_address,
                                                    Partition target_partition, Context target_context,
                                                    bool mark_sticky) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  MURV_CO_TRY(WriteLockedBucket locked, co_await write_lock_bucket(self, source_address.hash),
              "Failed to deserialize storage bucket for copy {}.", address_text(source_address));
  CopyOutcome outcome = copy_record(locked.bucket->tables, source_partition, source_address, target_partition,
                                    target_context, mark_sticky, unix_now_seconds());
  if (outcome == CopyOutcome::SourceMissing) {
    co_return std::unexpected(
        error_set::make_error<StoreError>(error_set::AddressNotFound{address_bytes(source_address)}));
  }
  if (outcome == CopyOutcome::Changed) locked.group->mark_dirty(locked.number);
  co_return Result<void, StoreError>{};
}

namespace {

// Lists nest far less deep than this; a damaged list that names itself must
// not recurse for ever.
constexpr int MAX_LIST_DEPTH = 16;

Task<Result<void, StoreError>> obliterate_one(std::shared_ptr<ImmutableStore> store, Partition partition,
                                              Address address, std::shared_ptr<ObliterateCounters> counters,
                                              int depth);

// Obliterates the fragments a list names, in list order, before the list.
Task<Result<bool, StoreError>> obliterate_listed(std::shared_ptr<ImmutableStore> store, Partition partition,
                                                 Address address, const LookupAnswer& found,
                                                 std::shared_ptr<ObliterateCounters> counters, int depth) {
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Payload fragmented, obliterating subfragments");
  auto payload = co_await load_payload(store, found.group, found.data);
  if (payload) {
    // Only a list that matches its address is followed: damaged bytes could
    // name fragments of other content.
    auto checked = check_payload_hash(found.data, payload->span(), address.hash);
    if (!checked) payload = std::unexpected(std::move(checked).error());
  }
  if (!payload) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to load fragment while obliterating address {}: {}",
                  address_text(address), payload.error().message());
    co_return false;
  }
  if (depth >= MAX_LIST_DEPTH) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to load fragment while obliterating address {}: {}",
                  address_text(address), fmt::format("fragment tree recursion depth exceeded {}", MAX_LIST_DEPTH));
    co_return false;
  }
  const std::size_t entries = payload->size() / 40;
  for (std::size_t i = 0; i < entries; ++i) {
    Address listed;
    std::memcpy(listed.hash.data(), payload->data() + 40 * i, 32);
    listed.context = address.context;
    MURV_CO_TRY_VOID(co_await obliterate_one(store, partition, listed, counters, depth + 1),
                     "Failed to obliterate immutable {}.", address_text(address));
  }
  co_return true;
}

// Steps under the bucket's write lock: zero an unshared payload, then the tombstone.
Task<Result<void, StoreError>> obliterate_record(std::shared_ptr<ImmutableStore> store, Partition partition,
                                                 Address address, std::shared_ptr<ObliterateCounters> counters) {
  MURV_CO_TRY(WriteLockedBucket locked, co_await write_lock_bucket(store, address.hash),
              "Failed to deserialize store data.");
  BucketTables& tables = locked.bucket->tables;
  BucketSearch s = search(tables, partition, address, SearchDepth::Full);
  if (s.kind != MatchKind::MatchFull) {
    co_return std::unexpected(
        error_set::make_error<StoreError>(error_set::AddressNotFound{address_bytes(address)}));
  }
  ImmutableStoreEntry& entry = entry_at_mut(tables, s.found);
  if (is_obliterated(entry.data)) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Address {} already obliterated", address_text(address));
    co_return Result<void, StoreError>{};
  }
  if (!has_live_reference(tables, s.found) && entry.data.pack_file != 0) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Fragment payload has no other references, obliterating from packstore");
    counters->payloads_removed.fetch_add(1);
    // The zeros reach the disk before the tombstone exists.
    MURV_CO_TRY_VOID(co_await locked.group->packstore->zero_payload(entry.data.pack_file, entry.data.pack_offset,
                                                                    entry.data.size_payload),
                     "Failed to obliterate payload from pack store.");
  }
  entry.data = tombstone_data();
  counters->obliterated.fetch_add(1);
  locked.group->mark_dirty(locked.number);
  co_return Result<void, StoreError>{};
}

Task<Result<void, StoreError>> obliterate_one(std::shared_ptr<ImmutableStore> store, Partition partition,
                                              Address address, std::shared_ptr<ObliterateCounters> counters,
                                              int depth) {
  const auto start = std::chrono::steady_clock::now();
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Obliterating address {}", address_text(address));
  MURV_CO_TRY(LookupAnswer found, co_await lookup_entry(store, partition, address),
              "Failed to deserialize store data.");
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Lookup match for {}: {}", address_text(address),
                 match_kind_name(found.match));
  if (found.match != MatchKind::MatchFull) {
    co_return std::unexpected(error_set::make_error<StoreError>(error_set::AddressNotFound{address_bytes(address)}));
  }
  if ((found.data.flags & FLAG_FRAGMENT_LIST) != 0) {
    MURV_CO_TRY(bool followed, co_await obliterate_listed(store, partition, address, found, counters, depth));
    (void)followed;
  }

  auto result = co_await obliterate_record(store, partition, address, counters);
  if (result) co_await store->schedule_group_write(address.hash[0]);
  record_operation_duration(store->metrics(), "obliterate", result.has_value(), start);
  co_return result;
}

}  // namespace

Task<Result<void, StoreError>> ImmutableStore::obliterate(Partition partition, Address address,
                                                          std::shared_ptr<ObliterateCounters> counters) {
  co_return co_await obliterate_one(shared_from_this(), partition, address, std::move(counters), 0);
}

}  // namespace murv::storage
