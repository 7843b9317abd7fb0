// The compaction driver: one step compacts a batch of groups and leaves the
// next group in the resume point file "compact", so that a stopped or
// restarted cycle goes on where it was.
#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/group_compaction.hpp"
#include "murv-storage/src/local/immutable/serial_progress.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

constexpr std::string_view RESUME_POINT_FILE = "compact";

Task<std::uint64_t> store_pack_size(ImmutableStore& store) {
  std::vector<Packstore*> packstores;
  for (std::uint32_t g = 0; g < 256; ++g) packstores.push_back(store.group(g).packstore.get());
  co_return co_await total_pack_size(packstores);
}

Task<void> write_resume_point(const std::filesystem::path& root, std::uint64_t group) {
  auto bytes = encode_resume_point(group);
  io::WriteSource source = io::WriteSource::from(io::SharedBytes::copy_from(std::as_bytes(std::span(bytes))));
  std::filesystem::path target = root / RESUME_POINT_FILE;
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  (void)co_await io::driver().write_file_atomic(temporary, target, io::OpenOptions::for_write_create_truncate(),
                                                std::move(source));
}

}  // namespace

Task<std::optional<std::uint64_t>> ImmutableStore::compaction_resume_point() {
  if (!disk_root_) co_return std::nullopt;
  auto content = co_await io::driver().read_file(*disk_root_ / RESUME_POINT_FILE);
  if (!content) co_return std::nullopt;
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Reading compactor resume point");
  co_return decode_resume_point(
      std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
}

Task<void> ImmutableStore::maintenance_barrier(bool keep_paused) {
  maintenance_stop.fetch_add(1);
  {
    auto maintenance = co_await maintenance_mutex.acquire();
    auto compaction = co_await compaction_mutex.acquire();
  }
  if (!keep_paused) maintenance_stop.fetch_sub(1);
}

Task<Result<std::optional<std::uint64_t>, StoreError>> ImmutableStore::compact(
    std::uint64_t size_limit, std::optional<std::uint64_t> resume_group, bool flag,
    std::shared_ptr<MaintenanceProgress> progress) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  // The batch's group tasks report at the same time; the receiver sees one call at a time.
  progress = SerialProgress::wrap(std::move(progress));
  const auto started = std::chrono::steady_clock::now();
  using Outcome = Result<std::optional<std::uint64_t>, StoreError>;
  auto finish = [&](Outcome outcome) {
    record_operation_duration(metrics(), "compact", outcome.has_value(), started);
    return outcome;
  };
  const std::uint64_t target = static_cast<std::uint64_t>(
      static_cast<unsigned __int128>(size_limit) * options().compaction_target_percent / 100);
  metrics().compaction_target_size->record(target);
  std::uint64_t start = resume_group.value_or(256);
  const bool fresh = start >= 256;
  if (fresh) {
    const std::uint64_t total = co_await store_pack_size(*self);
    metrics().compaction_total_size->record(total);
    if (total < size_limit) {
      MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Packstore compactor skipping, current size {} is below threshold {}", total,
                     size_limit);
      co_return finish(std::nullopt);
    }
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET,
                   "Packstore compactor running, current size {} is above threshold {} - targeting {} bytes ({}% of "
                   "max size)",
                   total, size_limit, target, options().compaction_target_percent);
  }
  // A failed load leaves its buckets unloaded; compact_group skips such groups.
  (void)co_await self->load_all_buckets();
  if (maintenance_stop.load() != 0) co_return finish(std::nullopt);
  auto permit = co_await compaction_mutex.acquire();
  if (!permit) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Compact packfiles failed to get permit");
    co_return finish(std::nullopt);
  }
  if (maintenance_stop.load() != 0) co_return finish(std::nullopt);
  if (fresh) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Packstore compactor starting fresh");
    start = 0;
  } else {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Packstore compactor continuing, current in progress is group {}", start);
  }
  compaction_reclaimed.store(0);
  if (progress) progress->compaction_begin(size_limit);
  const std::uint64_t group_target = target >> 8;
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Packstore compactor targeting {} bytes per group", group_target);
  metrics().compaction_group_target_size->record(group_target);

  const std::uint64_t batch = options().compaction_batch == 0 ? 1 : options().compaction_batch;
  base::JoinSet<Result<bool, StoreError>> tasks;
  for (std::uint64_t i = 0; i < batch; ++i) {
    const std::uint64_t g = start + i;
    if (g > 255) continue;
    tasks.spawn(compact_group(self, static_cast<std::uint32_t>(g), group_target, flag, progress));
  }
  std::optional<StoreError> first;
  bool all_completed = true;
  while (auto done = co_await tasks.join_next()) {
    if (!*done) {
      if (!first) first = task_failed_error<StoreError>(done->error(), "Task failure");
    } else if (!**done) {
      if (!first) first = std::move(**done).error();
    } else if (!***done) {
      all_completed = false;
    }
  }
  if (!all_completed) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Packstore compactor stopped during group {}, leaving resume point", start);
    if (progress) progress->compaction_end(compaction_reclaimed.load());
    if (first) co_return finish(std::unexpected(std::move(*first)));
    co_return finish(std::optional<std::uint64_t>(start));
  }
  start += batch;
  if (disk_root_) {
    if (start < 256) {
      co_await write_resume_point(*disk_root_, start);
    } else {
      (void)co_await io::driver().remove_file(*disk_root_ / RESUME_POINT_FILE);
    }
  }
  if (progress) progress->compaction_end(compaction_reclaimed.load());
  if (first) co_return finish(std::unexpected(std::move(*first)));
  if (start > 255) co_return finish(std::nullopt);
  const std::uint64_t total = co_await store_pack_size(*self);
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Packstore compaction complete, new total size {}", total);
  metrics().compaction_final_size->record(total);
  co_return finish(std::optional<std::uint64_t>(start));
}

}  // namespace murv::storage
