#include "murv-storage/src/local/mutable/mutable_commit.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

namespace es = murv::error_set;
using es::StoreError;

namespace {

using Outcome = es::Result<void, StoreError>;

std::atomic<FanOutStepHook> step_hook{nullptr};

void reached(FanOutStep step) {
  if (auto hook = step_hook.load()) hook(step);
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

void keep_first(std::optional<StoreError>& first, StoreError error) {
  if (!first) first = std::move(error);
}

Outcome failed(std::optional<StoreError>& first) {
  return Outcome(std::unexpect, std::move(*first));
}

std::size_t entry_count(const MutableBucket& bucket) { return growvec_len(bucket.table.records); }

// Writes one bucket to its own file when it is dirty.
// REQUIRES: the bucket's read lock.
base::Task<Outcome> flush_bucket(MutableGroup& group, std::uint32_t bucket_number,
                                 const std::shared_ptr<MutableBucket>& bucket, const std::filesystem::path& folder,
                                 std::uint32_t group_number) {
  if (entry_count(*bucket) == 0) co_return Outcome{};
  auto permit = co_await bucket->file_lock.acquire();
  if (!permit) co_return es::fail_text("mutable store bucket file lock closed");
  if (group.dirty[bucket_number].exchange(0) == 0) co_return Outcome{};
  co_return co_await write_bucket_file(bucket_file_path(folder, group_number, bucket_number), group.bucket_version,
                                       bucket, group.dirty[bucket_number]);
}

// Redistributes the entries of buckets [0, old level) over `new_level` buckets.
// REQUIRES: the group's commit lock.
base::Task<Outcome> split_group(MutableGroup& group, const std::filesystem::path& folder, std::uint32_t group_number,
                                bool strict, std::uint64_t new_level) {
  const std::uint64_t old_level = group.level.load();
  std::vector<std::shared_ptr<MutableBucket>> buckets;
  std::vector<base::RwLock::WriteGuard> guards;
  buckets.reserve(new_level);
  guards.reserve(new_level);
  for (std::uint32_t b = 0; b < new_level; ++b) {
    buckets.push_back(group.bucket(b));
    guards.push_back(co_await buckets.back()->lock.write());
  }
  for (std::uint32_t b = 0; b < old_level && b < new_level; ++b) {
    MURV_CO_TRY_VOID(co_await load_mutable_bucket(folder, group_number, b, *buckets[b], strict));
  }
  std::vector<MutableEntry> gathered;
  for (std::uint32_t b = 0; b < old_level && b < new_level; ++b) {
    for (const MutableEntry& entry : growvec_iter(buckets[b]->table.records)) gathered.push_back(entry);
  }
  std::vector<bool> received(new_level, false);
  for (auto& bucket : buckets) {
    bucket->table = base::MutableTable{};
    bucket->version = MUTABLE_BUCKET_VERSION;
    bucket->loaded.store(true);
  }
  for (const MutableEntry& entry : gathered) {
    const std::uint32_t b = bucket_of(new_level, entry.key[1]);
    auto& table = buckets[b]->table;
    const auto found = base::growvec_search(table, entry.key, entry.qualifier);
    base::sorted_table_add(table, found.position, entry);
    received[b] = true;
  }
  for (std::uint32_t b = 0; b < new_level; ++b) {
    if (received[b]) group.dirty[b].store(1);
  }
  group.level.store(new_level);
  co_return Outcome{};
}

// Writes every bucket of the group as "index_<bb>.new" and switches the group over
// to them through "level.pending" and its "level" marker.
// REQUIRES: the group's commit lock.
base::Task<Outcome> commit_fan_out(MutableGroup& group, const std::filesystem::path& folder,
                                   std::uint32_t group_number, bool strict) {
  const std::uint64_t level = group.level.load();
  const std::uint64_t committed = group.disk_level.load();
  const auto dir = group_directory(folder, group_number);
  auto created = co_await io::driver().create_dir_all(dir);
  if (!created) {
    co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(created).error(),
                                                      "Failed to create group directory for fan-out commit"));
  }

  std::optional<StoreError> first;
  std::vector<std::uint32_t> recorded;
  for (std::uint32_t i = 0; i < level; ++i) {
    if (i >= committed && group.dirty[i].load() == 0) continue;
    const auto bucket = group.bucket(i);
    if (!bucket->loaded.load()) {
      // Never replace a bucket file with the contents of a bucket that was not read.
      auto write_guard = co_await bucket->lock.write();
      auto loaded = co_await load_mutable_bucket(folder, group_number, i, *bucket, strict);
      if (!loaded) {
        keep_first(first, std::move(loaded).error());
        continue;
      }
    }
    auto guard = co_await bucket->lock.read();
    if (entry_count(*bucket) == 0 && i >= committed) continue;
    auto permit = co_await bucket->file_lock.acquire();
    if (!permit) {
      keep_first(first, es::internal_error_from_text<StoreError>("mutable store bucket file lock closed"));
      continue;
    }
    group.dirty[i].store(0);
    auto written = co_await write_bucket_file(with_suffix(bucket_file_path(folder, group_number, i), ".new"),
                                              group.bucket_version, bucket, group.dirty[i]);
    if (written) {
      recorded.push_back(i);
    } else {
      keep_first(first, std::move(written).error());
    }
  }

  auto give_back = [&] {
    // The new files are not in place: their buckets must be written again.
    for (std::uint32_t i : recorded) group.dirty[i].store(1);
  };
  if (first) {
    give_back();
    co_return failed(first);
  }

  auto& driver = io::driver();
  if (recorded.empty()) {
    auto marked = co_await write_level_header(dir / LEVEL_FILE_NAME, static_cast<std::uint32_t>(level), true);
    if (!marked) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(marked).error(),
                                                        "Failed to write level marker for empty group"));
    }
    group.disk_level.store(level);
    co_return Outcome{};
  }

  reached(FanOutStep::NewFilesWritten);
  // A ".new" file left by an earlier, abandoned commit must not be taken for part
  // of this one by a recovery.
  for (std::uint32_t i = 0, r = 0; i < level; ++i) {
    if (r < recorded.size() && recorded[r] == i) {
      ++r;
      continue;
    }
    (void)co_await driver.remove_file(with_suffix(bucket_file_path(folder, group_number, i), ".new"));
  }

  auto pending = co_await write_level_header(dir / LEVEL_PENDING_FILE_NAME, static_cast<std::uint32_t>(level), true);
  if (!pending) {
    give_back();
    co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(pending).error(), "Failed to write level.pending"));
  }
  reached(FanOutStep::PendingWritten);
  for (std::uint32_t i : recorded) {
    const auto target = bucket_file_path(folder, group_number, i);
    auto renamed = co_await driver.rename_file(with_suffix(target, ".new"), target);
    if (!renamed) {
      keep_first(first, es::wrap_error_with_message<StoreError>(
                            std::move(renamed).error(), "Failed to rename .new bucket file during fan-out commit"));
    }
    if (i == recorded.front()) reached(FanOutStep::FirstRenamed);
  }
  reached(FanOutStep::AllRenamed);
  // A failure from here on leaves "level.pending" for the next open to complete;
  // the buckets are still written again by the next flush, so that a later commit
  // never drops a ".new" file that was not renamed yet.
  if (first) {
    give_back();
    co_return failed(first);
  }
  auto marked = co_await write_level_header(dir / LEVEL_FILE_NAME, static_cast<std::uint32_t>(level), true);
  if (!marked) {
    give_back();
    co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(marked).error(), "Failed to write level marker"));
  }
  reached(FanOutStep::MarkerWritten);
  auto removed = co_await driver.remove_file(dir / LEVEL_PENDING_FILE_NAME);
  if (!removed && removed.error().kind() != io::IoErrorKind::NotFound) {
    give_back();
    co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(removed).error(), "Failed to delete level.pending"));
  }
  group.disk_level.store(level);
  co_return Outcome{};
}

}  // namespace

void set_fan_out_step_hook(FanOutStepHook hook) { step_hook.store(hook); }

base::Task<Outcome> flush_group(std::shared_ptr<MutableGroup> group, std::filesystem::path folder,
                                std::uint32_t group_number, bool strict, bool durable) {
  (void)durable;  // bucket and level files always reach the disk whole
  auto permit = co_await group->commit_lock.acquire();
  if (!permit) co_return es::fail_text("mutable store group commit lock closed");
  if (!group->any_dirty() && group->disk_level.load() == group->level.load()) co_return Outcome{};

  const std::uint64_t level = group->level.load();
  if (level <= 255) {
    std::uint64_t largest = 0;
    for (std::uint32_t b = 0; b < 256; ++b) {
      if (group->dirty[b].load() == 0) continue;
      const auto bucket = group->existing_bucket(b);
      if (!bucket) continue;
      auto guard = co_await bucket->lock.read();
      largest = std::max<std::uint64_t>(largest, entry_count(*bucket));
    }
    const std::uint64_t grown = grown_level(level, largest, group->bucket_limit);
    if (grown > level) {
      MURV_CO_TRY_VOID(co_await split_group(*group, folder, group_number, strict, grown));
    }
  }

  if (group->bucket_version == MUTABLE_BUCKET_VERSION && group->disk_level.load() != group->level.load()) {
    co_return co_await commit_fan_out(*group, folder, group_number, strict);
  }

  std::optional<StoreError> first;
  const std::uint64_t current = group->level.load();
  for (std::uint32_t b = 0; b < current && b < 256; ++b) {
    if (group->dirty[b].load() == 0) continue;
    const auto bucket = group->existing_bucket(b);
    if (!bucket) continue;
    auto guard = co_await bucket->lock.read();
    auto written = co_await flush_bucket(*group, b, bucket, folder, group_number);
    if (!written) keep_first(first, std::move(written).error());
  }
  if (first) co_return failed(first);
  co_return Outcome{};
}

base::Task<void> delayed_bucket_write(std::weak_ptr<LocalMutableStore> weak_store, std::uint64_t delay_seconds,
                                      std::uint32_t group_number, std::uint32_t bucket_number) {
  co_await base::sleep_for(std::chrono::seconds(delay_seconds));
  auto store = weak_store.lock();
  if (!store || !store->folder()) co_return;
  MutableGroup& group = store->group(group_number);
  const auto bucket = group.existing_bucket(bucket_number);
  if (!bucket) co_return;
  auto permit = co_await group.commit_lock.acquire();
  if (!permit) co_return;
  if (group.dirty[bucket_number].load() == 0) co_return;
  // While the group's files on disk are laid out for another level, only the
  // group's flush (which commits the level) may write them.
  if (group.bucket_version == MUTABLE_BUCKET_VERSION && group.disk_level.load() != group.level.load()) co_return;
  {
    auto guard = co_await bucket->lock.read();
    (void)co_await flush_bucket(group, bucket_number, bucket, *store->folder(), group_number);
  }
  co_await write_missing_level_marker(*store->folder(), group_number, group.disk_level, group.level.load(), true);
}

}  // namespace murv::storage
