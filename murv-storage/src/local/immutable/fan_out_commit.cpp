// Bringing a group's changed buckets to disk: grow the group when a bucket
// outgrew its limit, then write the changed buckets, through a level
// transition (".new" files, "level.pending", renames, "level") whenever the
// group's level on disk differs from the one in memory.
#include <algorithm>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/bucket_write.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

// Counts a running commit so that a flush waits for it even when the commit
// has already taken every dirty byte.
struct RunningCommit {
  explicit RunningCommit(IndexGroup& g) : group(g) { group.commits_running.fetch_add(1); }
  ~RunningCommit() { group.commits_running.fetch_sub(1); }
  IndexGroup& group;
};

template <class E>
void keep_first(std::optional<E>& first, E&& error) {
  if (!first) first.emplace(std::forward<E>(error));
}

Task<Result<void, StoreError>> split_group(ImmutableStore& store, IndexGroup& group, std::uint64_t new_level) {
  std::vector<std::shared_ptr<IndexBucket>> buckets;
  std::vector<base::RwLock::WriteGuard> guards;
  for (std::uint32_t b = 0; b < new_level; ++b) {
    buckets.push_back(group.bucket(b));
    guards.push_back(co_await buckets.back()->lock.write());
  }
  for (std::uint32_t b = 0; b < new_level; ++b) {
    MURV_CO_TRY_VOID(co_await ensure_bucket_loaded(store, group, b, *buckets[b]));
  }
  std::vector<BucketTables*> old;
  for (auto& bucket : buckets) old.push_back(&bucket->tables);
  std::vector<BucketTables> split = split_tables(old, new_level, &bucket_of);
  for (std::uint32_t b = 0; b < new_level; ++b) {
    const bool filled = bucket_entry_count(split[b]) > 0;
    buckets[b]->tables = std::move(split[b]);
    buckets[b]->loaded.store(true, std::memory_order_release);
    if (filled) group.mark_dirty(b);
  }
  group.level.store(new_level, std::memory_order_release);
  co_return Result<void, StoreError>{};
}

// A bucket write of a group: the bucket's number once its file is written, none when it was left out.
using BucketWrite = Result<std::optional<std::uint32_t>, StoreError>;

// `store` keeps the group alive while the write runs.
Task<BucketWrite> write_one_in_place([[maybe_unused]] std::shared_ptr<ImmutableStore> store, IndexGroup& group,
                                     std::filesystem::path store_dir, std::uint32_t b) {
  std::shared_ptr<IndexBucket> bucket = group.bucket(b);
  base::RwLock::ReadGuard guard = co_await bucket->lock.read();
  MURV_CO_TRY_VOID(co_await write_bucket_in_place(group, store_dir, b, *bucket, std::move(guard), false));
  co_return std::optional<std::uint32_t>(b);
}

// Waits for the bucket writes of one group: the first failure, and the buckets written.
Task<std::optional<StoreError>> join_bucket_writes(base::JoinSet<BucketWrite>& writes,
                                                   std::vector<std::uint32_t>& written) {
  std::optional<StoreError> first;
  while (auto done = co_await writes.join_next()) {
    if (!*done) {
      keep_first(first, task_failed_error<StoreError>(done->error()));
    } else if (!**done) {
      keep_first(first, std::move(**done).error());
    } else if (***done) {
      written.push_back(****done);
    }
  }
  co_return first;
}

// Makes the renames of the buckets written into the group's folder durable at
// once; when that fails they are written again by the next commit.
Task<std::optional<StoreError>> sync_group_folder(IndexGroup& group, const std::filesystem::path& store_dir,
                                                  const std::vector<std::uint32_t>& written) {
  if (written.empty()) co_return std::nullopt;
  auto synced = co_await io::driver().sync_dir(group_directory(store_dir, group.number));
  if (synced) co_return std::nullopt;
  for (std::uint32_t b : written) group.mark_dirty(b);
  co_return error_set::wrap_error_with_message<StoreError>(std::move(synced).error(),
                                                           "Failed to flush the group's folder");
}

// The dirty buckets are written all at once, then the folder is flushed once.
Task<std::optional<StoreError>> write_in_place(std::shared_ptr<ImmutableStore> store, IndexGroup& group,
                                               std::filesystem::path store_dir) {
  const std::uint64_t level = group.level.load();
  base::JoinSet<BucketWrite> writes;
  for (std::uint32_t b = 0; b < level; ++b) {
    if (group.dirty[b].load() == 0) continue;
    writes.spawn(write_one_in_place(store, group, store_dir, b));
  }
  std::vector<std::uint32_t> written;
  std::optional<StoreError> first = co_await join_bucket_writes(writes, written);
  if (auto unsynced = co_await sync_group_folder(group, store_dir, written)) keep_first(first, std::move(*unsynced));
  co_return first;
}

Task<BucketWrite> write_new_bucket([[maybe_unused]] std::shared_ptr<ImmutableStore> store, IndexGroup& group,
                                   std::filesystem::path store_dir, std::uint32_t b, std::uint64_t disk) {
  std::shared_ptr<IndexBucket> bucket = group.bucket(b);
  base::RwLock::ReadGuard guard = co_await bucket->lock.read();
  if (bucket_entry_count(bucket->tables) == 0 && b >= disk) co_return std::optional<std::uint32_t>{};  // keeps its dirty byte
  auto permit = co_await bucket->load_lock.acquire();
  group.dirty[b].exchange(0);
  std::filesystem::path target = bucket_file_path(store_dir, group.number, b);
  target += ".new";
  MURV_CO_TRY_VOID(co_await write_bucket_file(target, *bucket, std::move(guard), group, b, false));
  co_return std::optional<std::uint32_t>(b);
}

Task<std::optional<StoreError>> level_transition(std::shared_ptr<ImmutableStore> store, IndexGroup& group,
                                                 std::filesystem::path store_dir, bool sync) {
  const std::filesystem::path group_dir = group_directory(store_dir, group.number);
  const std::uint64_t level = group.level.load();
  const std::uint64_t disk = group.disk_level.load();
  if (auto made = co_await io::driver().create_dir_all(group_dir); !made) {
    co_return error_set::wrap_error_with_message<StoreError>(std::move(made).error(),
                                                             "Failed to create group directory for fan-out commit");
  }
  // Every ".new" file is written at once; one flush of the folder then makes them durable
  // before "level.pending" names them.
  base::JoinSet<BucketWrite> writes;
  for (std::uint32_t b = 0; b < level; ++b) {
    if (b >= disk && group.dirty[b].load() == 0) continue;
    writes.spawn(write_new_bucket(store, group, store_dir, b, disk));
  }
  std::vector<std::uint32_t> written;
  std::optional<StoreError> first = co_await join_bucket_writes(writes, written);
  // The renames below go in bucket order.
  std::sort(written.begin(), written.end());
  if (auto unsynced = co_await sync_group_folder(group, store_dir, written)) keep_first(first, std::move(*unsynced));
  auto finish = [&]() -> Task<std::optional<StoreError>> {
    if (first) co_return std::move(first);
    const auto level32 = static_cast<std::uint32_t>(level);
    if (written.empty()) {
      auto marked = co_await write_level_header(group_dir / LEVEL_FILE_NAME, level32, sync);
      if (!marked) {
        co_return error_set::wrap_error_with_message<StoreError>(std::move(marked).error(),
                                                                 "Failed to write level marker for empty group");
      }
      co_return std::nullopt;
    }
    auto pending = co_await write_level_header(group_dir / LEVEL_PENDING_FILE_NAME, level32, sync);
    if (!pending) {
      co_return error_set::wrap_error_with_message<StoreError>(std::move(pending).error(),
                                                               "Failed to write level.pending");
    }
    std::optional<StoreError> rename_error;
    for (std::uint32_t b : written) {
      std::filesystem::path target = bucket_file_path(store_dir, group.number, b);
      std::filesystem::path source = target;
      source += ".new";
      auto moved = co_await io::driver().rename_file(source, target);
      if (!moved && !rename_error) {
        rename_error = error_set::wrap_error_with_message<StoreError>(
            std::move(moved).error(), "Failed to rename .new bucket file during fan-out commit");
      }
    }
    if (rename_error) co_return rename_error;
    auto marked = co_await write_level_header(group_dir / LEVEL_FILE_NAME, level32, sync);
    if (!marked) {
      co_return error_set::wrap_error_with_message<StoreError>(std::move(marked).error(), "Failed to write level marker");
    }
    auto removed = co_await io::driver().remove_file(group_dir / LEVEL_PENDING_FILE_NAME);
    if (!removed) {
      co_return error_set::wrap_error_with_message<StoreError>(std::move(removed).error(),
                                                               "Failed to delete level.pending");
    }
    co_return std::nullopt;
  };
  std::optional<StoreError> failed = co_await finish();
  if (failed) {
    // The written buckets are not in their final files yet: the next commit
    // writes them again (the next open completes a recorded transition).
    for (std::uint32_t b : written) group.mark_dirty(b);
    co_return failed;
  }
  group.disk_level.store(level);
  co_return std::nullopt;
}

}  // namespace

Task<Result<void, StoreError>> ImmutableStore::commit_group(std::uint32_t g, bool sync) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  IndexGroup& group = self->group(g);
  RunningCommit running(group);
  auto permit = co_await group.commit_lock.acquire();
  if (!self->disk_root()) co_return Result<void, StoreError>{};
  const std::filesystem::path store_dir = *self->disk_root();

  if (!group.any_dirty() && group.disk_level.load() == group.level.load()) {
    if (sync) co_await group.packstore->sync_packfiles();
    co_return Result<void, StoreError>{};
  }
  std::optional<StoreError> first;
  const std::uint64_t level = group.level.load();
  if (level < 256) {
    std::uint64_t largest = 0;
    for (std::uint32_t b = 0; b < level; ++b) {
      if (group.dirty[b].load() == 0) continue;
      std::shared_ptr<IndexBucket> bucket = group.bucket(b);
      auto guard = co_await bucket->lock.read();
      largest = std::max<std::uint64_t>(largest, bucket_entry_count(bucket->tables));
    }
    const std::uint64_t grown = grown_level(level, largest, group.bucket_limit);
    if (grown > level) {
      auto split = co_await split_group(*self, group, grown);
      if (!split) keep_first(first, std::move(split).error());
    }
  }
  // Payloads reach the disk before any index file that points at them, so a
  // bucket file never outlives the bytes it names.
  co_await group.packstore->sync_packfiles();
  if (first) co_return std::unexpected(std::move(*first));

  const bool transition = group.bucket_version == 5 && group.disk_level.load() != group.level.load();
  std::optional<StoreError> failed =
      transition ? co_await level_transition(self, group, store_dir, sync) : co_await write_in_place(self, group, store_dir);
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return Result<void, StoreError>{};
}

namespace {
// Waits the store's write delay after a change, then commits the group.
// Holds the store only weakly while it waits.
Task<void> deferred_group_write(std::weak_ptr<ImmutableStore> weak, std::uint32_t g, std::uint64_t delay) {
  co_await base::sleep_for(std::chrono::seconds(delay));
  std::shared_ptr<ImmutableStore> store = weak.lock();
  if (!store || !store->disk_root()) co_return;
  // A failure leaves the buckets dirty for the next flush, which reports it.
  (void)co_await store->commit_group(g, false);
}
}  // namespace

Task<void> ImmutableStore::schedule_group_write(std::uint32_t g) {
  if (!disk_root_) co_return;
  IndexGroup& group = this->group(g);
  auto permit = co_await group.pending_write_mutex.acquire();
  if (group.pending_write && group.pending_write->is_finished()) group.pending_write.reset();
  if (!group.pending_write) {
    group.pending_write = base::spawn(deferred_group_write(weak_from_this(), g, options_.write_delay));
  }
}

Task<Result<void, StoreError>> ImmutableStore::flush(bool sync) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  if (!disk_root_) co_return Result<void, StoreError>{};
  base::JoinSet<Result<void, StoreError>> tasks;
  for (std::uint32_t g = 0; g < 256; ++g) {
    IndexGroup& group = self->group(g);
    if (group.any_dirty() || group.commits_running.load() > 0) tasks.spawn(self->commit_group(g, sync));
  }
  std::optional<StoreError> first;
  while (auto done = co_await tasks.join_next()) {
    if (!*done) {
      keep_first(first, task_failed_error<StoreError>(done->error()));
    } else if (!**done) {
      keep_first(first, std::move(**done).error());
    }
  }
  if (first) {
    co_return error_set::detail::forward_failure(std::move(*first), std::source_location::current(),
                                                 "Failed to flush store to disk");
  }
  co_return Result<void, StoreError>{};
}

}  // namespace murv::storage
