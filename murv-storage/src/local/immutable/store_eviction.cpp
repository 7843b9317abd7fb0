// Eviction by entry capacity: buckets holding more entries than their share
// of the capacity lose their least recently accessed entries. Only index
// entries go; their payload bytes wait in the pack files for compaction.
#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"

namespace murv::storage {

using error_set::Result;

Task<Result<std::uint64_t, StoreError>> ImmutableStore::evict(std::uint64_t capacity, bool /*flag*/,
                                                              std::shared_ptr<MaintenanceProgress> progress) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t evicted = 0;
  auto finish = [&] {
    record_operation_duration(metrics(), "evict", true, start);
    return evicted;
  };
  if (maintenance_stop.load() != 0) co_return finish();
  auto permit = co_await maintenance_mutex.acquire();
  if (!permit) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Evict oldest failed to get permit");
    co_return finish();
  }
  if (maintenance_stop.load() != 0) co_return finish();

  const std::uint64_t percent = checked_percent(options().eviction_target_percent, 80);
  const bool sticky_only = options().evict_sticky_only;
  std::uint64_t seen = 0;
  std::uint64_t buckets_touched = 0;
  std::uint32_t groups_touched = 0;
  bool began = false;
  for (std::uint32_t g = 0; g < 256; ++g) {
    if (maintenance_stop.load() != 0) break;
    IndexGroup& group = self->group(g);
    const std::uint64_t level = group.level.load();
    const std::uint64_t budget = eviction_bucket_budget(percent, capacity, level);
    std::vector<std::uint32_t> over;
    for (std::uint32_t b = 0; b < level; ++b) {
      std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
      if (!bucket) continue;
      auto guard = co_await bucket->lock.read();
      const std::uint64_t count = count_evictable(bucket->tables, sticky_only);
      seen += count;
      if (count > budget) over.push_back(b);
    }
    if (over.empty()) continue;
    if (!began) {
      if (progress) progress->eviction_begin(capacity);
      began = true;
    }
    groups_touched += 1;
    buckets_touched += over.size();
    for (std::uint32_t b : over) {
      std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
      auto guard = co_await bucket->lock.write();
      const std::size_t dropped = evict_oldest(bucket->tables, budget, sticky_only);
      group.mark_dirty(b);
      evicted += dropped;
      if (dropped != 0 && progress) progress->eviction_progress(dropped);
    }
  }
  if (began && progress) progress->eviction_end(evicted);
  if (evicted != 0) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Evicted {} of {} fragments from {} buckets across {} groups", evicted, seen,
                   buckets_touched, groups_touched);
  }
  co_return finish();
}

}  // namespace murv::storage
