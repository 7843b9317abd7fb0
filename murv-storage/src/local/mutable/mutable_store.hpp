#pragma once
// The local mutable store: small keyed records (a 16-byte partition and a 32-byte
// key of a given kind map to a 32-byte value), on disk below a root folder or only
// in memory.
//
// <root>/mutable/ holds "lock" (held exclusively from open to drop), "version" and
// index/<gg>/ with the group's "level" marker and its bucket files "index_<bb>".
// A key's group is its byte 0; its bucket within the group follows from byte 1
// and the group's level (bucket_of).

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "murv-base/src/fs/lock/lock_file.hpp"
#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/once_cell.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/local/mutable/mutable_bucket.hpp"
#include "murv-storage/src/local/mutable/mutable_key.hpp"

namespace murv::storage {

enum class MutableStoreVersion : std::uint32_t {
  Initial = 1,     // the first layout; with an index folder it needs the upgrade
  TypedItems = 2,  // what the upgrade writes; unmarked groups have 256 buckets
  LazyFanOut = 3,  // groups start small and grow, their level kept in "level"
};

std::string_view mutable_store_version_name(MutableStoreVersion version);

// Every caller passes the defaults.
struct MutableStoreSettings {
  std::uint64_t write_behind_seconds = 0;  // 0: no background bucket writes
  std::uint64_t default_level = 1;         // the level of a new group
  std::uint64_t bucket_limit = 1000;       // entries of a bucket before its group grows
  bool strict = false;                     // a corrupt bucket fails instead of being reset
};

struct MutableGroup {
  MutableGroup(std::uint64_t level, std::uint64_t disk_level, std::uint64_t bucket_limit,
               std::uint32_t bucket_version);

  // The bucket of a slot, created empty and unloaded on first use.
  std::shared_ptr<MutableBucket> bucket(std::uint32_t number);
  // Null while the slot was never used.
  std::shared_ptr<MutableBucket> existing_bucket(std::uint32_t number) const;
  bool any_dirty() const;

  // Held by the group's flush and by the delayed bucket write.
  base::Semaphore commit_lock{1};
  std::array<base::OnceCell<std::shared_ptr<MutableBucket>>, 256> buckets;
  // Set when a bucket changes; cleared by an atomic exchange when its write starts.
  std::array<std::atomic<std::uint8_t>, 256> dirty{};
  // The current number of buckets; only grows.
  std::atomic<std::uint64_t> level;
  const std::uint64_t bucket_limit;
  // The level the group's marker records; 0 while there is none.
  std::atomic<std::uint64_t> disk_level;
  // Written as the version of every bucket file of the group (2 or 3).
  const std::uint32_t bucket_version;
};

// One record of a listing: the key as stored (byte 2 holds the kind) and its value.
struct MutableListItem {
  MutableKey key{};
  MutableValue value{};
  friend bool operator==(const MutableListItem&, const MutableListItem&) = default;
};

// A listing delivers items until every group is done; a group that cannot be read
// delivers an error instead of going silent.
using MutableListMessage = error_set::Result<MutableListItem, error_set::StoreError>;
using MutableListing = base::Receiver<MutableListMessage>;

class LocalMutableStore : public std::enable_shared_from_this<LocalMutableStore> {
 public:
  struct Parts;
  explicit LocalMutableStore(Parts parts);
  ~LocalMutableStore();
  LocalMutableStore(const LocalMutableStore&) = delete;
  LocalMutableStore& operator=(const LocalMutableStore&) = delete;

  // The value of a record; AddressNotFound (the caller's key and a zero context)
  // when there is none or it holds zero.
  base::Task<error_set::Result<MutableValue, error_set::StoreError>> load(const Partition& partition,
                                                                          const MutableKey& key, MutableKeyType type);

  // Sets a record. Storing the value already held changes nothing; storing zero for
  // a missing record adds nothing.
  base::Task<error_set::Result<void, error_set::StoreError>> store(const Partition& partition, const MutableKey& key,
                                                                   const MutableValue& value, MutableKeyType type);

  // Replaces the value when it equals `expected` (zero matching a missing record)
  // and answers the value held before the call: the swap happened exactly when
  // the answer equals `expected`.
  base::Task<error_set::Result<MutableValue, error_set::StoreError>> compare_and_swap(
      const Partition& partition, const MutableKey& key, const MutableValue& expected, const MutableValue& desired,
      MutableKeyType type);

  // Every record of one kind, of one partition or (all-zero partition) of all;
  // records set to zero are listed with their zero value. One task per group, no
  // order between groups. Untyped gives an empty listing.
  MutableListing list(const Partition& partition, MutableKeyType type);

  // Writes every changed bucket; a group that outgrew its buckets is split and
  // committed through its level files first. Bucket and level files always reach
  // the disk whole (temporary file, flush, rename, directory flush), so `durable`
  // asks for nothing more than that.
  base::Task<error_set::Result<void, error_set::StoreError>> flush(bool durable);

  // Loads every bucket of a group from its file, failing on a corrupt one; the
  // upgrade of an Initial store reads the whole group so.
  base::Task<error_set::Result<void, error_set::StoreError>> preload_group_buckets(std::uint32_t group);

  // Set by the open for an Initial store with an index folder; the repository open
  // then runs the upgrade, which clears it once it has written the new version.
  bool needs_typed_upgrade() const { return needs_typed_upgrade_.load(); }
  void clear_needs_typed_upgrade() { needs_typed_upgrade_.store(false); }

  MutableStoreVersion version() const { return version_; }
  // <root>/mutable; none for a store kept in memory.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  bool strict() const { return strict_; }
  MutableGroup& group(std::uint32_t number) { return *groups_[number]; }

 private:
  friend struct MutableStoreAccess;
  std::optional<base::LockFileGuard> lock_;
  std::vector<std::shared_ptr<MutableGroup>> groups_;
  std::optional<std::filesystem::path> folder_;
  bool strict_ = false;
  std::atomic<bool> needs_typed_upgrade_{false};
  MutableStoreVersion version_ = MutableStoreVersion::Initial;
  std::uint64_t write_behind_seconds_ = 0;
};

struct LocalMutableStore::Parts {
  std::optional<base::LockFileGuard> lock;
  std::vector<std::shared_ptr<MutableGroup>> groups;
  std::optional<std::filesystem::path> folder;
  bool strict = false;
  bool needs_typed_upgrade = false;
  MutableStoreVersion version = MutableStoreVersion::Initial;
  std::uint64_t write_behind_seconds = 0;
};

// Opens (creating when missing) the mutable store below `root`, or an in-memory
// store without one. Waits, without limit, while another process holds the store.
base::Task<error_set::Result<std::shared_ptr<LocalMutableStore>, error_set::StoreError>> open_mutable_store(
    std::optional<std::filesystem::path> root, MutableStoreSettings settings = {});

// open_mutable_store for a repository, a shared store or the storage calls.
base::Task<error_set::Result<std::shared_ptr<LocalMutableStore>, error_set::StoreError>>
create_repository_mutable_store(std::optional<std::filesystem::path> root, MutableStoreSettings settings = {});

// Replaces the version record of the store folder (<root>/mutable) whole; the upgrade
// of an Initial store writes TypedItems with it.
base::Task<io::IoResult<void>> write_mutable_store_version(std::filesystem::path folder, MutableStoreVersion version);

// Drains a listing; the first error item is the result.
base::Task<error_set::Result<std::vector<MutableListItem>, error_set::StoreError>> collect_listing(
    MutableListing listing);

}  // namespace murv::storage
