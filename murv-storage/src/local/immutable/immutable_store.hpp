// The local immutable store: 256 groups of index buckets kept in memory and
// in bucket files, and a pack store per group holding the payloads.
//
// Lock order, where several are held: maintenance_mutex, compaction_mutex;
// a group's commit_lock; bucket locks in ascending bucket order; a bucket's
// load_lock; then the pack store's own locks. A group's pending_write mutex
// is taken only after every bucket lock is released.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-base/src/runtime/rw_lock.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/fs/lock/lock_file.hpp"
#include "murv-storage/src/local/immutable/bucket_tables.hpp"
#include "murv-storage/src/local/immutable/store_info.hpp"
#include "murv-storage/src/local/immutable/store_metrics.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"
#include "murv-storage/src/local/maintenance/store_maintenance.hpp"
#include "murv-storage/src/pack/packstore.hpp"

namespace murv::storage {

// Settings fixed when a store is opened. Every opener passes the defaults
// except verify_write.
struct ImmutableStoreOptions {
  std::uint64_t write_delay = 5;  // seconds a put waits before its group is written
  std::uint64_t eviction_target_percent = 70;
  std::uint64_t compaction_target_percent = 70;
  std::uint64_t compaction_batch = 8;  // groups per compaction step
  std::uint64_t initial_bucket_count = 1;
  std::uint64_t bucket_split_entries = 1000;
  std::uint32_t writable_target = 1;  // pack files per group taking appends
  bool verify_write = false;
  bool evict_sticky_only = true;
  bool refresh_access_time = true;
  bool sticky_deferred_write = true;
  bool sticky_resolve = false;
  std::uint8_t parameter = 0;  // presence strictness of reads
};

// One bucket of a group. The tables, `legacy` and `loaded` change only under
// `lock` held for writing (last_access excepted, see lookup).
struct IndexBucket {
  base::RwLock lock;
  BucketTables tables;
  bool legacy = false;
  std::atomic<bool> loaded{false};
  // Serialises reading the bucket file into memory and writing it out.
  base::Semaphore load_lock{1};
};

struct IndexGroup {
  IndexGroup(std::uint32_t number, std::shared_ptr<Packstore> packstore) : number(number), packstore(std::move(packstore)) {}

  const std::uint32_t number;
  const std::shared_ptr<Packstore> packstore;

  std::atomic<std::uint8_t> dirty[256] = {};
  std::atomic<std::uint64_t> level{1};
  std::atomic<std::uint64_t> disk_level{0};  // level of the group's marker file, 0 without one
  std::uint64_t bucket_limit = 1000;
  std::uint32_t bucket_version = 5;
  // Serialises the commit, the deferred write and the marker write of the group.
  base::Semaphore commit_lock{1};
  // Commits running now; a flush waits for them even when nothing is dirty.
  std::atomic<std::uint32_t> commits_running{0};
  // A bucket of the group was set aside or could not be loaded: compaction
  // leaves the group alone, its pack files may hold the only copies.
  std::atomic<bool> damaged{false};

  base::Semaphore pending_write_mutex{1};
  std::optional<base::JoinHandle<void>> pending_write;  // guarded by pending_write_mutex

  // The bucket of slot b, created empty on first use.
  std::shared_ptr<IndexBucket> bucket(std::uint32_t b);
  // The bucket of slot b when it has been created.
  std::shared_ptr<IndexBucket> existing_bucket(std::uint32_t b) const;
  bool any_dirty() const;
  void mark_dirty(std::uint32_t b) { dirty[b & 0xFF].store(1, std::memory_order_release); }

 private:
  mutable std::mutex slots_mutex_;
  std::array<std::shared_ptr<IndexBucket>, 256> slots_;
};

class ImmutableStore final : public ImmutableStoreInterface, public std::enable_shared_from_this<ImmutableStore> {
 public:
  ImmutableStore(std::optional<std::filesystem::path> disk_root, ImmutableStoreOptions options,
                 std::shared_ptr<StoreMaintenance> maintenance);
  ~ImmutableStore() override;

  // ---- ImmutableStoreInterface ----
  StoreTypeId store_type_id() const override;
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return options_.parameter; }
  std::uint32_t parameter_span() const override { return 2u * options_.parameter + 1; }
  std::uint32_t parameter_count() const override { return options_.parameter + 1u; }
  Task<error_set::Result<GetAnswer, StoreError>> get(Partition partition, Address address) override;
  Task<error_set::Result<GetIntoAnswer, StoreError>> get_into(Partition partition, Address address,
                                                             std::span<std::uint8_t> destination) override;
  Task<bool> wait_bucket_locks(std::chrono::nanoseconds timeout) override;
  Task<error_set::Result<void, StoreError>> resolve(Partition partition, std::span<const Address> addresses,
                                                    std::span<ResolvedAddress> results) override;
  Task<error_set::Result<MetadataAnswer, StoreError>> metadata(Partition partition, Address address) override;
  Task<error_set::Result<void, StoreError>> put(Partition partition, Address address, Fragment header,
                                                std::optional<Bytes> payload, bool force) override;
  Task<error_set::Result<void, StoreError>> obliterate(Partition partition, Address address,
                                                       std::shared_ptr<ObliterateCounters> counters) override;
  Task<error_set::Result<std::uint64_t, StoreError>> evict(std::uint64_t capacity, bool flag,
                                                           std::shared_ptr<MaintenanceProgress> progress) override;
  Task<error_set::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t size_limit, std::optional<std::uint64_t> resume_group, bool flag,
      std::shared_ptr<MaintenanceProgress> progress) override;
  Task<std::optional<std::uint64_t>> compaction_resume_point() override;
  Task<void> maintenance_barrier(bool keep_paused) override;
  std::shared_ptr<ImmutableStoreInterface> optional_handle() override { return nullptr; }
  Task<error_set::Result<void, StoreError>> flush(bool sync) override;
  Task<std::uint64_t> entry_count() override;
  Task<void> verify(bool heal) override;
  Task<error_set::Result<void, StoreError>> copy(Partition source_partition, Address source_address,
                                                 Partition target_partition, Context target_context,
                                                 bool mark_sticky) override;

  // ---- the store's own members ----
  static const StoreTypeId& type_id();
  const std::optional<std::filesystem::path>& disk_root() const { return disk_root_; }
  const ImmutableStoreOptions& options() const { return options_; }
  const ImmutableStoreMetrics& metrics() const { return metrics_; }
  const std::shared_ptr<StoreMaintenance>& maintenance() const { return maintenance_; }
  IndexGroup& group(std::uint32_t g) { return *groups_[g & 0xFF]; }
  const std::shared_ptr<IndexGroup>& shared_group(std::uint32_t g) { return groups_[g & 0xFF]; }
  ImmutableStoreInfo info() const;

  // Loads every bucket not loaded yet (one pass per store object).
  Task<error_set::Result<void, StoreError>> load_all_buckets();

  // Checks the payloads of one group (or one of its buckets) and stops at
  // the first damaged one.
  Task<error_set::Result<void, StoreError>> verify_group_integrity(std::uint32_t group,
                                                                   std::optional<std::uint32_t> bucket);

  // Writes every dirty bucket of group g in the crash-safe order.
  Task<error_set::Result<void, StoreError>> commit_group(std::uint32_t g, bool sync);

  // Starts the group's delayed write unless one is pending.
  Task<void> schedule_group_write(std::uint32_t g);

  // Fields the open routine fills before the store is shared.
  struct OpenState;
  friend struct StoreBuilder;

  std::array<std::shared_ptr<IndexGroup>, 256> groups_;
  std::optional<base::LockFileGuard> store_lock_;
  ImmutableStoreInfo info_;

  // Maintenance state.
  base::Semaphore maintenance_mutex{1};
  base::Semaphore compaction_mutex{1};
  base::Semaphore bucket_load_mutex{1};
  bool all_buckets_loaded = false;  // guarded by bucket_load_mutex
  std::atomic<std::uint64_t> maintenance_stop{0};
  std::atomic<std::uint64_t> compaction_reclaimed{0};

 private:
  const std::optional<std::filesystem::path> disk_root_;
  const ImmutableStoreOptions options_;
  const ImmutableStoreMetrics metrics_;
  const std::shared_ptr<StoreMaintenance> maintenance_;
};

// Seconds since 1970 now (0 before it).
std::uint64_t unix_now_seconds();

}  // namespace murv::storage
