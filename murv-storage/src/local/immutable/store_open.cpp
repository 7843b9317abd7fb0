#include "murv-storage/src/local/immutable/store_open.hpp"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "murv-base/src/fs/lock/lock_file.hpp"
#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/bucket_search.hpp"
#include "murv-storage/src/local/immutable/packstore_upgrade.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"
#include "murv-storage/src/pack/fs_util.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

bool verify_write_from_environment() {
  const char* value = std::getenv("MURV_IMMUTABLE_STORE_VERIFY_WRITE");
  if (value == nullptr) return false;
  std::string text(value);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "1" || text == "true";
}

ImmutableStoreOptions checked_options(ImmutableStoreOptions options) {
  auto percent = [](std::uint64_t p) { return p >= 1 && p <= 99 ? p : 70; };
  options.eviction_target_percent = percent(options.eviction_target_percent);
  options.compaction_target_percent = percent(options.compaction_target_percent);
  if (!is_valid_group_level(options.initial_bucket_count)) options.initial_bucket_count = 1;
  if (!options.verify_write) options.verify_write = verify_write_from_environment();
  return options;
}

io::IoError info_io_error(const StoreInfoFailure& failure) {
  return io::IoError::from_kind(failure.kind == StoreInfoFailure::Kind::UnexpectedEof ? io::IoErrorKind::UnexpectedEof
                                                                                      : io::IoErrorKind::InvalidData,
                                failure.message);
}

// The level markers of all 256 groups, read by one task each.
Task<Result<std::array<LevelMarker, 256>, StoreError>> read_level_markers(std::filesystem::path store_dir) {
  std::array<LevelMarker, 256> markers{};
  base::JoinSet<Result<GroupLevelScan, error_set::InternalError>> tasks;
  for (std::uint32_t g = 0; g < 256; ++g) tasks.spawn(scan_group_level(g, group_directory(store_dir, g)));
  while (auto done = co_await tasks.join_next()) {
    if (!*done) co_return std::unexpected(task_failed_error<StoreError>(done->error(), "level marker task"));
    if (!**done) co_return error_set::detail::forward_failure(std::move(**done).error(), std::source_location::current());
    const GroupLevelScan& scan = ***done;
    if (scan.marker.kind == LevelMarker::Kind::Level && !is_valid_group_level(scan.marker.level)) {
      // A damaged marker must not decide how the group's buckets are read.
      co_return std::unexpected(error_set::wrap_error_with_message<StoreError>(
          io::IoError::from_kind(io::IoErrorKind::InvalidData,
                                 fmt::format("level marker of group {} records {} buckets, not a power of two from "
                                             "1 to 256",
                                             scan.group, scan.marker.level)),
          "Failed to read level marker for group"));
    }
    markers[scan.group] = scan.marker;
  }
  co_return markers;
}

// Moves an older layout's store-wide pack store into the group pack stores.
// The old folder goes only when every payload was found in a group pack
// store and every group's index reached the disk.
Task<Result<void, StoreError>> upgrade_old_packstore(std::shared_ptr<ImmutableStore> store,
                                                     std::filesystem::path store_dir) {
  MURV_CO_TRY_VOID(co_await store->load_all_buckets());
  const auto started = std::chrono::steady_clock::now();
  auto old = std::make_shared<Packstore>(store_dir / "pack", store->options().writable_target, nullptr);
  auto size = co_await old->total_size();
  if (!size) {
    // The folder may hold the only copies: keep it, and run without the move.
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Old packstore kept, its size cannot be read: {}", size.error().message());
    co_return Result<void, StoreError>{};
  }
  if (*size == 0) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Ignore upgrade of packstore, old packstore is empty");
    old.reset();
    (void)co_await force_remove_path(store_dir / "pack");
    co_return Result<void, StoreError>{};
  }
  MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Upgrading old global packfiles to new group packfiles");
  UpgradeOutcome total;
  bool index_written = true;
  for (std::uint32_t g = 0; g < 256; ++g) {
    base::JoinSet<UpgradeOutcome> tasks;
    IndexGroup& group = store->group(g);
    const std::uint64_t level = group.level.load();
    for (std::uint32_t b = 0; b < level; ++b) {
      std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
      if (!bucket || bucket_entry_count(bucket->tables) == 0) continue;  // nothing to move
      tasks.spawn(upgrade_bucket_packstore(store, old, g, b));
    }
    while (auto done = co_await tasks.join_next()) {
      if (!*done) {
        total.failed += 1;
        continue;
      }
      total.moved += (*done)->moved;
      total.in_place += (*done)->in_place;
      total.failed += (*done)->failed;
    }
    if (!group.any_dirty()) continue;
    auto committed = co_await store->commit_group(g, true);
    if (!committed) {
      index_written = false;
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to write the index of group {} in upgrade: {}", g,
                    committed.error().message());
    }
  }
  old.reset();
  if (total.failed != 0 || !index_written) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                  "Old packstore kept: {} payload(s) could not be moved; the next open tries again", total.failed);
    co_return Result<void, StoreError>{};
  }
  MURV_CO_TRY_VOID(co_await force_remove_path(store_dir / "pack"), "Failed to remove old packstore directory");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Packstore upgraded in {:.2f}s", seconds);
  co_return Result<void, StoreError>{};
}

}  // namespace

Task<Result<ImmutableStoreInfo, StoreError>> open_store_info(std::filesystem::path store_dir) {
  auto content = co_await io::driver().read_file(store_dir / "info");
  if (content) {
    auto decoded =
        decode_store_info(std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
    if (!decoded) {
      co_return std::unexpected(
          error_set::wrap_error_with_message<StoreError>(info_io_error(decoded.error()), "Failed to load store info file"));
    }
    co_return *decoded;
  }
  if (content.error().kind() != io::IoErrorKind::NotFound) {
    co_return std::unexpected(
        error_set::wrap_error_with_message<StoreError>(std::move(content).error(), "Failed to load store info file"));
  }
  ImmutableStoreInfo info;
  auto bytes = encode_store_info(info);
  auto saved = co_await io::driver().write_file_atomic(
      store_dir / "info.tmp", store_dir / "info", io::OpenOptions::for_write_create_truncate(),
      io::WriteSource::from(io::SharedBytes::copy_from(std::as_bytes(std::span(bytes)))));
  if (!saved) {
    co_return std::unexpected(
        error_set::wrap_error_with_message<StoreError>(std::move(saved).error(), "Failed to store initial info file"));
  }
  co_return info;
}

Task<Result<std::shared_ptr<ImmutableStore>, StoreError>> open_immutable_store(std::optional<std::filesystem::path> root,
                                                                               ImmutableStoreOptions options) {
  options = checked_options(options);
  std::optional<std::filesystem::path> store_dir;
  if (root) store_dir = *root / "immutable";
  auto maintenance = std::make_shared<StoreMaintenance>();
  auto store = std::make_shared<ImmutableStore>(store_dir, options, maintenance);

  std::array<LevelMarker, 256> markers{};
  bool index_existed = false;
  if (store_dir) {
    if (!co_await io::driver().file_metadata(*store_dir)) (void)co_await io::driver().create_dir_all(*store_dir);
    auto lock = co_await base::lock_directory(*store_dir);
    if (!lock) {
      co_return std::unexpected(
          error_set::wrap_error_with_message<StoreError>(std::move(lock).error(), "Failed to acquire store lock"));
    }
    store->store_lock_.emplace(std::move(*lock));
    index_existed = (co_await io::driver().file_metadata(*store_dir / "index")).has_value();
    MURV_CO_TRY(markers, co_await read_level_markers(*store_dir));
  }

  bool fan_out = !index_existed;
  for (const LevelMarker& m : markers) fan_out = fan_out || m.kind == LevelMarker::Kind::Level;
  if (!fan_out && store_dir) {
    // A named job: g++ 12 destroys a lambda temporary in a co_await operand twice.
    std::filesystem::path index_dir = *store_dir / "index";
    auto scan = [index_dir] { return has_legacy_bucket_files(index_dir); };
    fan_out = co_await base::run_blocking(scan);
  }
  const std::uint64_t initial = fan_out ? options.initial_bucket_count : 256;
  for (std::uint32_t g = 0; g < 256; ++g) {
    std::optional<std::filesystem::path> pack_dir;
    if (store_dir) pack_dir = group_directory(*store_dir, g) / "pack";
    auto group = std::make_shared<IndexGroup>(g, std::make_shared<Packstore>(pack_dir, options.writable_target, maintenance));
    switch (markers[g].kind) {
      case LevelMarker::Kind::Level:
        group->level.store(markers[g].level);
        group->disk_level.store(markers[g].level);
        break;
      case LevelMarker::Kind::Unmarked:
        group->level.store(256);
        break;
      case LevelMarker::Kind::Absent:
        group->level.store(initial);
        break;
    }
    group->bucket_limit = options.bucket_split_entries;
    group->bucket_version = fan_out ? 5 : 4;
    store->groups_[g] = std::move(group);
  }
  if (store_dir) {
    MURV_CO_TRY(store->info_, co_await open_store_info(*store_dir));
  }
  maintenance->store.set(std::weak_ptr<ImmutableStoreInterface>(store));

  if (store_dir) {
    auto pack = co_await io::driver().symlink_metadata(*store_dir / "pack");
    if (pack && pack->is_dir()) {
      MURV_CO_TRY_VOID(co_await upgrade_old_packstore(store, *store_dir));
    }
  }
  co_return store;
}

Task<Result<std::shared_ptr<ImmutableStoreInterface>, StoreError>> create_repository_immutable_store(
    std::optional<std::filesystem::path> root, ImmutableStoreOptions options, MaintenanceConfig config,
    bool load_whole_index) {
  MURV_CO_TRY(std::shared_ptr<ImmutableStore> store, co_await open_immutable_store(std::move(root), options),
              "Failed to create data store for repository.");
  store->maintenance()->max_size.store(config.max_size.value_or(0));
  store->maintenance()->max_capacity.store(config.max_capacity.value_or(0));
  store->maintenance()->compaction_scheduled.store(false);
  store->maintenance()->eviction_scheduled.store(false);
  if (load_whole_index) (void)co_await store->load_all_buckets();
  co_return std::shared_ptr<ImmutableStoreInterface>(store);
}

}  // namespace murv::storage
