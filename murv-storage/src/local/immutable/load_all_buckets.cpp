// Makes the whole index resident: one task per bucket not loaded yet.
#include <set>
#include <string>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {
// Names of the entries of a group folder: none for a folder that does not
// exist, unknown (nullopt) when it exists but cannot be listed whole.
Task<std::optional<std::set<std::string>>> bucket_file_names(std::filesystem::path group_dir) {
  std::set<std::string> names;
  auto listing = co_await io::driver().read_dir(group_dir);
  if (!listing) {
    if (listing.error().kind() == io::IoErrorKind::NotFound) co_return names;
    co_return std::nullopt;
  }
  for (;;) {
    auto entry = co_await listing->next_entry();
    if (!entry) break;
    if (!*entry) co_return std::nullopt;
    names.insert((*entry)->file_name);
  }
  co_return names;
}

Task<Result<void, StoreError>> load_bucket_task(std::shared_ptr<ImmutableStore> store, std::uint32_t g,
                                                std::uint32_t b, std::shared_ptr<IndexBucket> bucket) {
  auto guard = co_await bucket->lock.write();
  co_return co_await ensure_bucket_loaded(*store, store->group(g), b, *bucket);
}
}  // namespace

Task<Result<void, StoreError>> ImmutableStore::load_all_buckets() {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  auto permit = co_await bucket_load_mutex.acquire();
  if (all_buckets_loaded) co_return Result<void, StoreError>{};
  std::optional<StoreError> result;
  base::JoinSet<Result<void, StoreError>> tasks;
  if (disk_root_) {
    for (std::uint32_t g = 0; g < 256 && !result; ++g) {
      IndexGroup& group = self->group(g);
      auto loaded = co_await group.packstore->load();
      if (!loaded) {
        result = error_set::detail::forward_failure(std::move(loaded).error(), std::source_location::current(),
                                                    "Failed to deserialize storage bucket")
                     .into<StoreError>();
        break;
      }
      // One listing tells which buckets have a file at all; a bucket without
      // one is empty and needs no task. Without a listing every bucket is
      // read: taking a bucket for empty could let compaction reclaim its
      // payloads.
      std::optional<std::set<std::string>> files = co_await bucket_file_names(group_directory(*disk_root_, g));
      const std::uint64_t level = group.level.load();
      for (std::uint32_t b = 0; b < level; ++b) {
        std::shared_ptr<IndexBucket> bucket = group.bucket(b);
        bool is_loaded;
        {
          auto guard = co_await bucket->lock.read();
          is_loaded = bucket->loaded.load();
        }
        if (is_loaded) continue;
        if (files && !files->contains(bucket_file_path(*disk_root_, g, b).filename().string())) {
          auto guard = co_await bucket->lock.write();
          bucket->loaded.store(true, std::memory_order_release);
          continue;
        }
        tasks.spawn(load_bucket_task(self, g, b, std::move(bucket)));
      }
    }
  }
  while (auto done = co_await tasks.join_next()) {
    if (!*done) {
      if (!result) result = task_failed_error<StoreError>(done->error());
    } else if (!**done && !result) {
      result = std::move(**done).error();
    }
  }
  // Only a complete pass counts: after a failure the next caller tries the
  // buckets that are still not loaded.
  if (!result) {
    all_buckets_loaded = true;
    co_return Result<void, StoreError>{};
  }
  co_return std::unexpected(std::move(*result));
}

}  // namespace murv::storage
