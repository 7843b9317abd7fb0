#include "murv-storage/src/local/immutable/bucket_access.hpp"

#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

Task<Result<WriteLockedBucket, StoreError>> write_lock_bucket(std::shared_ptr<ImmutableStore> store, Hash hash) {
  IndexGroup& group = store->group(hash[0]);
  for (;;) {
    const std::uint64_t level = group.level.load(std::memory_order_acquire);
    const std::uint32_t b = bucket_of(level, hash[1]);
    std::shared_ptr<IndexBucket> bucket = group.bucket(b);
    base::RwLock::WriteGuard guard = co_await bucket->lock.write();
    if (group.level.load(std::memory_order_acquire) != level) continue;  // split meanwhile
    MURV_CO_TRY_VOID(co_await ensure_bucket_loaded(*store, group, b, *bucket));
    co_return WriteLockedBucket{&group, b, std::move(bucket), std::move(guard)};
  }
}

Task<Result<ReadLockedBucket, StoreError>> read_lock_bucket(std::shared_ptr<ImmutableStore> store, Hash hash) {
  IndexGroup& group = store->group(hash[0]);
  for (;;) {
    const std::uint64_t level = group.level.load(std::memory_order_acquire);
    const std::uint32_t b = bucket_of(level, hash[1]);
    std::shared_ptr<IndexBucket> bucket = group.bucket(b);
    {
      base::RwLock::ReadGuard guard = co_await bucket->lock.read();
      if (group.level.load(std::memory_order_acquire) != level) continue;
      if (bucket->loaded.load(std::memory_order_acquire)) {
        co_return ReadLockedBucket{&group, b, std::move(bucket), std::move(guard)};
      }
    }
    base::RwLock::WriteGuard guard = co_await bucket->lock.write();
    if (group.level.load(std::memory_order_acquire) != level) continue;
    MURV_CO_TRY_VOID(co_await ensure_bucket_loaded(*store, group, b, *bucket));
  }
}

Task<Result<LookupAnswer, StoreError>> lookup_entry(std::shared_ptr<ImmutableStore> store, Partition partition,
                                                   Address address) {
  MURV_CO_TRY(ReadLockedBucket locked, co_await read_lock_bucket(store, address.hash));
  LookupAnswer answer;
  answer.group = locked.group->number;
  const BucketTables& tables = locked.bucket->tables;
  BucketSearch found = search(tables, partition, address, SearchDepth::Full);
  answer.match = found.kind;
  if (found.kind == MatchKind::MatchNone) co_return answer;
  // last_access is refreshed under the read lock: an atomic exchange on the
  // field, so concurrent readers need no write lock.
  auto& entry = const_cast<ImmutableStoreEntry&>(entry_at(tables, found.found));
  answer.partition = entry.partition;
  answer.context = entry.address.context;
  if (is_obliterated(entry.data)) {
    answer.data = tombstone_data();
    co_return answer;
  }
  ImmutableData data = entry.data;
  if (store->options().refresh_access_time) {
    std::uint64_t now = unix_now_seconds();
    std::uint64_t old = std::atomic_ref<std::uint64_t>(entry.data.last_access).exchange(now);
    if (now >= old + 3600) locked.group->mark_dirty(locked.number);
    data.last_access = now;
  }
  answer.data = data;
  co_return answer;
}

Task<Result<Bytes, StoreError>> load_payload(std::shared_ptr<ImmutableStore> store, std::uint32_t group,
                                            ImmutableData record) {
  if (record.pack_file == 0) {
    co_return std::unexpected(error_set::internal_error_from_text<StoreError>("Load failed, no data stored locally"));
  }
  MURV_CO_TRY(Bytes bytes, co_await store->group(group).packstore->read(record.pack_file, record.pack_offset,
                                                                         record.size_payload),
              "Read from packstore failed");
  co_return bytes;
}

}  // namespace murv::storage
