#include "murv-storage/src/local/immutable/group_compaction.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/bucket_write.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

// Whether the whole index of the group is in memory and intact. Compacting a
// group with an unloaded or set-aside bucket would reclaim payloads that only
// the missing entries point at.
Task<bool> group_fully_indexed(ImmutableStore& store, IndexGroup& group) {
  if (group.damaged.load()) co_return false;
  const std::uint64_t level = group.level.load();
  for (std::uint32_t b = 0; b < level; ++b) {
    std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
    if (!bucket || !bucket->loaded.load()) co_return false;
  }
  if (store.disk_root() && co_await group_has_set_aside_buckets(group_directory(*store.disk_root(), group.number))) {
    co_return false;
  }
  co_return true;
}

// Writes one bucket whose locations eviction cleared, in turn with the group's
// other writers. A group in the middle of a level change is left to its next
// commit, which moves every bucket to the new level at once.
Task<void> write_evicted_bucket(std::shared_ptr<ImmutableStore> store, std::uint32_t g, std::uint32_t b) {
  IndexGroup& group = store->group(g);
  auto permit = co_await group.commit_lock.acquire();
  if (!store->disk_root() || group.disk_level.load() != group.level.load()) co_return;
  std::shared_ptr<IndexBucket> bucket = group.bucket(b);
  base::RwLock::ReadGuard guard = co_await bucket->lock.read();
  auto written = co_await write_bucket_in_place(group, *store->disk_root(), b, *bucket, std::move(guard));
  if (!written) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Size eviction for group {} could not write bucket {}: {}", g, b,
                  written.error().message());
  }
}

Task<void> write_evicted_level_marker(std::shared_ptr<ImmutableStore> store, std::uint32_t g, bool sync) {
  IndexGroup& group = store->group(g);
  auto permit = co_await group.commit_lock.acquire();
  if (!store->disk_root() || group.disk_level.load() != group.level.load()) co_return;
  const auto level = static_cast<std::uint32_t>(group.level.load());
  auto marked = co_await write_level_header(group_directory(*store->disk_root(), g) / LEVEL_FILE_NAME, level, sync);
  if (!marked) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Size eviction for group {} could not write its level marker: {}", g,
                  marked.error().to_string());
  }
}

}  // namespace

Task<std::pair<std::uint64_t, std::uint64_t>> evict_group_by_size(std::shared_ptr<ImmutableStore> store,
                                                                  std::uint32_t g, std::uint64_t group_target,
                                                                  bool sync) {
  IndexGroup& group = store->group(g);
  const bool sticky_only = store->options().evict_sticky_only;
  const std::uint64_t level = group.level.load();
  std::vector<std::uint64_t> bucket_sizes(level, 0);
  std::uint64_t group_size = 0;
  std::uint64_t payload_count = 0;
  for (std::uint32_t b = 0; b < level; ++b) {
    if (store->maintenance_stop.load() != 0) co_return std::pair<std::uint64_t, std::uint64_t>{0, 0};
    std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
    if (!bucket) continue;
    auto guard = co_await bucket->lock.read();
    for (const PayloadUse& use : eligible_payloads(bucket->tables, sticky_only)) {
      bucket_sizes[b] += use.size_payload;
      payload_count += 1;
    }
    group_size += bucket_sizes[b];
  }
  if (group_size < group_target) {
    MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Size eviction for group {} skipped, currently {} bytes, target {}", g,
                  group_size, group_target);
    co_return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  }
  const std::uint64_t bucket_target = group_target / std::max<std::uint64_t>(level, 1);
  MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Size eviction for group {} targeting {} bytes, currently {} bytes, target {} per bucket",
                g, group_target, group_size, bucket_target);
  std::uint64_t evicted_payloads = 0;
  std::uint64_t evicted_bytes = 0;
  // Bucket files are written while the walk goes on; one at a time, under the group's commit lock.
  base::JoinSet<void> writes;
  for (std::uint32_t b = 0; b < level; ++b) {
    if (store->maintenance_stop.load() != 0) {
      MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Size eviction for group {} stopping at bucket {}", g, b);
      break;
    }
    std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
    if (!bucket) continue;
    std::vector<PayloadUse> payloads;
    {
      auto guard = co_await bucket->lock.read();
      payloads = eligible_payloads(bucket->tables, sticky_only);
    }
    std::stable_sort(payloads.begin(), payloads.end(),
                     [](const PayloadUse& a, const PayloadUse& b) { return a.last_access < b.last_access; });
    std::uint64_t consumed = 0;
    std::uint64_t cutoff = std::numeric_limits<std::uint64_t>::max();
    for (const PayloadUse& use : payloads) {
      consumed += use.size_payload;
      std::uint64_t left = bucket_sizes[b] > consumed ? bucket_sizes[b] - consumed : 0;
      if (left < bucket_target) {
        cutoff = use.last_access;
        break;
      }
    }
    {
      auto guard = co_await bucket->lock.write();
      auto [count, bytes] = orphan_payloads(bucket->tables, cutoff, sticky_only);
      group.mark_dirty(b);
      evicted_payloads += count;
      evicted_bytes += bytes;
    }
    if (store->disk_root()) writes.spawn(write_evicted_bucket(store, g, b));
  }
  while (co_await writes.join_next()) {
  }
  if (store->disk_root()) co_await write_evicted_level_marker(store, g, sync);
  if (evicted_payloads != 0) {
    MURV_LOG_INFO(IMMUTABLE_LOG_TARGET,
                  "Size evicted for group {} with {} of {} payloads, {} of {} bytes orphaned in pack store", g,
                  evicted_payloads, payload_count, evicted_bytes, group_size);
  } else {
    MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Size eviction for group {} did not evict anything", g);
  }
  co_return std::pair<std::uint64_t, std::uint64_t>{evicted_payloads, evicted_bytes};
}

Task<PackfileCompaction> compact_packfile(std::shared_ptr<ImmutableStore> store, std::uint32_t g,
                                          std::uint32_t pack_file) {
  IndexGroup& group = store->group(g);
  Packstore& packstore = *group.packstore;
  PackfileCompaction result;
  std::size_t stuck = 0;
  const std::uint64_t level = group.level.load();
  for (std::uint32_t b = 0; b < level; ++b) {
    std::shared_ptr<IndexBucket> bucket = group.bucket(b);
    std::vector<std::uint32_t> positions;
    std::vector<ImmutableStoreEntry> entries;
    {
      auto guard = co_await bucket->lock.read();
      positions = growvec_to_vec(bucket->tables.order);
      entries = growvec_to_vec(bucket->tables.records);
    }
    bool in_pack = false;
    std::vector<RewrittenPayload> rewritten;
    std::set<std::uint32_t> destinations;
    std::uint64_t moved = 0;
    Hash last_hash{};
    bool have_last = false;
    for (std::uint32_t p : positions) {
      const ImmutableStoreEntry& e = entries[p];
      if (e.data.pack_file != pack_file || is_obliterated(e.data)) continue;
      in_pack = true;
      if (have_last && e.address.hash == last_hash) continue;
      auto bytes = co_await packstore.read(pack_file, e.data.pack_offset, e.data.size_payload);
      if (!bytes) {
        MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET, "Failed to load data for compaction: packfile {} offset {} payload size {}: {}",
                       pack_file, e.data.pack_offset, e.data.size_payload, bytes.error().message());
        continue;
      }
      auto stored = co_await packstore.store(std::move(*bytes));
      if (!stored) {
        MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET, "Failed to store data for compaction: {}", stored.error().message());
        continue;
      }
      rewritten.push_back(RewrittenPayload{e.address.hash, e.data.flags, e.data.size_payload, stored->pack_file,
                                           stored->pack_offset});
      moved += e.data.size_payload;
      destinations.insert(stored->pack_file);
      last_hash = e.address.hash;
      have_last = true;
    }
    // The new copies reach the disk before any record points at them.
    for (std::uint32_t id : destinations) (void)co_await packstore.flush_packfile(id, true);
    if (!in_pack) continue;
    auto guard = co_await bucket->lock.write();
    stuck += move_rewritten_records(bucket->tables, rewritten, pack_file);
    group.mark_dirty(b);
    result.kept += moved;
  }
  // The index pointing at the new copies is on disk before the old bytes go.
  auto committed = co_await store->commit_group(g, true);
  if (!committed) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Packstore compactor keeps group {} packfile {}: {}", g, pack_file,
                  committed.error().message());
    co_return result;
  }
  if (stuck != 0) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                  "Packstore compactor keeps group {} packfile {}: {} record(s) still point into it", g, pack_file,
                  stuck);
    co_return result;
  }
  MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor group {} truncating packfile {}", g, pack_file);
  result.emptied = (co_await packstore.truncate_compacted_packfile(pack_file)).has_value();
  co_return result;
}

Task<Result<bool, StoreError>> compact_group(std::shared_ptr<ImmutableStore> store, std::uint32_t g,
                                             std::uint64_t group_target, bool sync,
                                             std::shared_ptr<MaintenanceProgress> progress) {
  IndexGroup& group = store->group(g);
  if (!co_await group_fully_indexed(*store, group)) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                  "Packstore compactor skipping group {}: its index is not completely loaded or a bucket was set aside",
                  g);
    co_return true;
  }
  // A group without payload bytes has nothing to give back.
  if (auto size = co_await group.packstore->total_size(); size && *size == 0) {
    MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor complete group {}, current size {} below target size {}", g,
                  *size, group_target);
    co_return true;
  }
  MURV_CO_TRY_VOID(co_await store->verify_group_integrity(g, std::nullopt));
  auto [evicted_count, evicted_bytes] = co_await evict_group_by_size(store, g, group_target, sync);
  MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor evicted {} fragments, {} bytes for group {}", evicted_count,
                evicted_bytes, g);
  store->metrics().compaction_group_evicted_count->add(evicted_count, group_attributes(g));
  store->metrics().compaction_group_evicted_size->record(evicted_bytes, group_attributes(g));

  bool completed = true;
  std::uint64_t reclaimed = 0;
  for (std::uint32_t n = 1;; ++n) {
    if (store->maintenance_stop.load() != 0) {
      MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor stopping group {} before packfile {}", g, n);
      completed = false;
      break;
    }
    if (auto size = co_await group.packstore->total_size(); size && *size < group_target) {
      MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor complete group {}, current size {} below target size {}",
                    g, *size, group_target);
      break;
    }
    std::optional<std::uint64_t> old_size;
    if (group.packstore->directory()) {
      auto sized = co_await group.packstore->packfile_size(n);
      if (sized) old_size = *sized;
    }
    if (!old_size) {
      MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor complete group {}, no more packfiles", g);
      break;
    }
    co_await group.packstore->retire_writable_packfile(n);
    MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor running on group {} packfile {} size {}", g, n, *old_size);
    PackfileCompaction done = co_await compact_packfile(store, g, n);
    const std::uint64_t kept = done.emptied ? done.kept : *old_size;
    MURV_LOG_INFO(IMMUTABLE_LOG_TARGET, "Packstore compactor finished group {} packfile {}, {} -> {} bytes", g, n,
                  *old_size, kept);
    store->metrics().compaction_group_final_total_size->record(kept, group_attributes(g));
    if (*old_size > kept) reclaimed += *old_size - kept;
    MURV_CO_TRY_VOID(co_await store->verify_group_integrity(g, std::nullopt));
  }
  if (reclaimed != 0) {
    if (progress) progress->compaction_progress(reclaimed);
    store->compaction_reclaimed.fetch_add(reclaimed);
  }
  co_return completed;
}

}  // namespace murv::storage
