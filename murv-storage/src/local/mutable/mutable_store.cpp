#include "murv-storage/src/local/mutable/mutable_store.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/local/mutable/mutable_commit.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

namespace es = murv::error_set;
using es::StoreError;

std::string_view mutable_store_version_name(MutableStoreVersion version) {
  switch (version) {
    case MutableStoreVersion::Initial: return "Initial";
    case MutableStoreVersion::TypedItems: return "TypedItems";
    case MutableStoreVersion::LazyFanOut: return "LazyFanOut";
  }
  return "Unknown";
}

MutableGroup::MutableGroup(std::uint64_t level, std::uint64_t disk_level, std::uint64_t bucket_limit,
                           std::uint32_t bucket_version)
    : level(level), bucket_limit(bucket_limit), disk_level(disk_level), bucket_version(bucket_version) {}

std::shared_ptr<MutableBucket> MutableGroup::bucket(std::uint32_t number) {
  return buckets[number].get_or_init([] { return std::make_shared<MutableBucket>(); });
}

std::shared_ptr<MutableBucket> MutableGroup::existing_bucket(std::uint32_t number) const {
  const auto* slot = buckets[number].get();
  return slot ? *slot : nullptr;
}

bool MutableGroup::any_dirty() const {
  return std::any_of(dirty.begin(), dirty.end(), [](const auto& flag) { return flag.load() != 0; });
}

LocalMutableStore::LocalMutableStore(Parts parts)
    : lock_(std::move(parts.lock)),
      groups_(std::move(parts.groups)),
      folder_(std::move(parts.folder)),
      strict_(parts.strict),
      needs_typed_upgrade_(parts.needs_typed_upgrade),
      version_(parts.version),
      write_behind_seconds_(parts.write_behind_seconds) {}

LocalMutableStore::~LocalMutableStore() = default;

// The record operations' access to a store's internals.
struct MutableStoreAccess {
  struct Located {
    std::shared_ptr<MutableGroup> group;
    std::shared_ptr<MutableBucket> bucket;
    std::uint32_t group_number = 0;
    std::uint32_t bucket_number = 0;
  };

  // A located bucket, loaded and locked for reading or for writing.
  struct LockedBucket {
    Located at;
    std::optional<base::RwLock::ReadGuard> read;
    std::optional<base::RwLock::WriteGuard> write;
  };

  // The bucket of a typed key, loaded and locked. Loading needs the write lock, so
  // a reader takes it first when the bucket is not loaded yet. The group's level is
  // checked again once a lock is held: a split meanwhile sends us back.
  static base::Task<es::Result<LockedBucket, StoreError>> locate(LocalMutableStore& store, const MutableKey& typed,
                                                                 bool for_write, std::string_view context) {
    LockedBucket locked;
    Located& at = locked.at;
    at.group_number = typed[0];
    at.group = store.groups_[at.group_number];
    for (;;) {
      const std::uint64_t level = at.group->level.load();
      at.bucket_number = bucket_of(level, typed[1]);
      at.bucket = at.group->bucket(at.bucket_number);
      if (for_write || !at.bucket->loaded.load()) {
        auto write_guard = co_await at.bucket->lock.write();
        if (at.group->level.load() != level) continue;
        MURV_CO_TRY_VOID(co_await ensure_loaded(store, at), context);
        if (for_write) {
          locked.write.emplace(std::move(write_guard));
          co_return locked;
        }
      }
      auto guard = co_await at.bucket->lock.read();
      if (at.group->level.load() != level) continue;
      locked.read.emplace(std::move(guard));
      co_return locked;
    }
  }

  // REQUIRES: the bucket's write lock.
  static base::Task<es::Result<void, StoreError>> ensure_loaded(LocalMutableStore& store, const Located& at) {
    if (at.bucket->loaded.load()) co_return es::Result<void, StoreError>{};
    if (!store.folder_) {
      at.bucket->version = MUTABLE_BUCKET_VERSION;
      at.bucket->loaded.store(true);
      co_return es::Result<void, StoreError>{};
    }
    co_return co_await load_mutable_bucket(*store.folder_, at.group_number, at.bucket_number, *at.bucket,
                                           store.strict_);
  }

  static void mark_bucket_dirty(LocalMutableStore& store, const Located& at) {
    if (at.group->dirty[at.bucket_number].exchange(1) != 0) return;
    std::lock_guard lock(at.bucket->pending_mutex);
    if (at.bucket->pending_write) {
      if (!at.bucket->pending_write->is_finished()) return;
      at.bucket->pending_write.reset();
    }
    if (store.write_behind_seconds_ == 0) return;
    at.bucket->pending_write.emplace(base::spawn(delayed_bucket_write(
        store.weak_from_this(), store.write_behind_seconds_, at.group_number, at.bucket_number)));
  }

  static base::Task<void> list_group(std::shared_ptr<LocalMutableStore> store,
                                     base::Sender<MutableListMessage> sender, std::uint32_t group_number,
                                     Partition partition, MutableKeyType type);
};

base::Task<es::Result<MutableValue, StoreError>> LocalMutableStore::load(const Partition& partition,
                                                                         const MutableKey& key, MutableKeyType type) {
  auto self = shared_from_this();
  const MutableKey typed = typed_key(key, type);
  MURV_CO_TRY(auto located,
              co_await MutableStoreAccess::locate(*this, typed, false, "Failed to deserialize mutable store bucket for get"));
  const auto& at = located.at;
  const auto found = base::growvec_search(at.bucket->table, typed, partition);
  if (found.found && !is_zero_value(found.value)) co_return found.value;
  es::AddressNotFound missing;
  std::copy(key.begin(), key.end(), missing.address.begin());
  co_return es::fail(std::move(missing));
}

base::Task<es::Result<void, StoreError>> LocalMutableStore::store(const Partition& partition, const MutableKey& key,
                                                                  const MutableValue& value, MutableKeyType type) {
  auto self = shared_from_this();
  const MutableKey typed = typed_key(key, type);
  MURV_CO_TRY(auto located,
              co_await MutableStoreAccess::locate(*this, typed, true, "Failed to deserialize mutable store bucket for store"));
  const auto& at = located.at;
  auto& table = at.bucket->table;
  const auto found = base::growvec_search(table, typed, partition);
  if (found.found) {
    if (found.value == value) co_return es::Result<void, StoreError>{};
    base::sorted_table_at_mut(table, found.position).value = value;
  } else {
    if (is_zero_value(value)) co_return es::Result<void, StoreError>{};
    base::sorted_table_add(table, found.position, MutableEntry{partition, typed, value});
  }
  MutableStoreAccess::mark_bucket_dirty(*this, at);
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<MutableValue, StoreError>> LocalMutableStore::compare_and_swap(const Partition& partition,
                                                                                     const MutableKey& key,
                                                                                     const MutableValue& expected,
                                                                                     const MutableValue& desired,
                                                                                     MutableKeyType type) {
  auto self = shared_from_this();
  const MutableKey typed = typed_key(key, type);
  MURV_CO_TRY(auto located, co_await MutableStoreAccess::locate(
                                *this, typed, true, "Failed to deserialize mutable store bucket for compare-and-swap"));
  const auto& at = located.at;
  auto& table = at.bucket->table;
  const auto found = base::growvec_search(table, typed, partition);
  if (found.found) {
    if (found.value != expected) co_return found.value;
    base::sorted_table_at_mut(table, found.position).value = desired;
  } else {
    if (!is_zero_value(expected)) co_return MutableValue{};
    base::sorted_table_add(table, found.position, MutableEntry{partition, typed, desired});
  }
  MutableStoreAccess::mark_bucket_dirty(*this, at);
  co_return expected;
}

namespace {

// The first position in key order whose (key byte 1, key byte 2) is not below (b1, b2).
std::size_t lower_bound_by_kind(const base::MutableTable& table, std::uint32_t b1, std::uint32_t b2) {
  std::size_t lo = 0;
  std::size_t hi = growvec_len(table.order);
  const std::uint32_t sought = (b1 << 8) | b2;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto& key = base::sorted_table_at(table, mid).key;
    const std::uint32_t probe = (static_cast<std::uint32_t>(key[1]) << 8) | key[2];
    if (probe < sought) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool is_zero_partition(const Partition& partition) {
  return std::all_of(partition.begin(), partition.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

base::Task<void> MutableStoreAccess::list_group(std::shared_ptr<LocalMutableStore> store,
                                                base::Sender<MutableListMessage> sender,
                                                std::uint32_t group_number, Partition partition, MutableKeyType type) {
  const auto group = store->groups_[group_number];
  const std::uint64_t level = group->level.load();
  const std::uint32_t kind = static_cast<std::uint32_t>(type);
  const bool any_partition = is_zero_partition(partition);
  std::uint32_t v = 0;
  while (v < 256) {
    Located at{group, nullptr, group_number, bucket_of(level, static_cast<std::uint8_t>(v))};
    at.bucket = group->bucket(at.bucket_number);
    if (!at.bucket->loaded.load()) {
      auto write_guard = co_await at.bucket->lock.write();
      auto loaded = co_await ensure_loaded(*store, at);
      if (!loaded) {
        (void)sender.try_send(es::forward<StoreError>(
            es::Result<MutableListItem, StoreError>(std::unexpect, std::move(loaded).error()),
            "Failed to deserialize mutable store bucket"));
        co_return;
      }
    }
    auto guard = co_await at.bucket->lock.read();
    // Every key byte 1 value that falls into this bucket, in ascending order.
    for (; v < 256 && bucket_of(level, static_cast<std::uint8_t>(v)) == at.bucket_number; ++v) {
      const auto& table = at.bucket->table;
      std::size_t position = lower_bound_by_kind(table, v, kind);
      const std::size_t end = growvec_len(table.order);
      for (; position < end; ++position) {
        const MutableEntry& entry = base::sorted_table_at(table, position);
        if (entry.key[1] != v || entry.key[2] != kind) break;
        if (!any_partition && entry.qualifier != partition) continue;
        // A receiver that is gone ends the walk.
        if (!sender.try_send(MutableListItem{entry.key, entry.value})) co_return;
      }
    }
  }
}

MutableListing LocalMutableStore::list(const Partition& partition, MutableKeyType type) {
  auto [sender, receiver] = base::unbounded_channel<MutableListMessage>();
  // Untyped records are never listed: the listing ends at once.
  if (type == MutableKeyType::Untyped) return std::move(receiver);
  auto self = shared_from_this();
  for (std::uint32_t g = 0; g < groups_.size(); ++g) {
    (void)base::spawn(MutableStoreAccess::list_group(self, sender, g, partition, type));
  }
  return std::move(receiver);
}

base::Task<es::Result<void, StoreError>> LocalMutableStore::flush(bool durable) {
  if (!folder_) co_return es::Result<void, StoreError>{};
  auto self = shared_from_this();
  base::JoinSet<es::Result<void, StoreError>> tasks;
  for (std::uint32_t g = 0; g < groups_.size(); ++g) {
    if (!groups_[g]->any_dirty()) continue;
    tasks.spawn(flush_group(groups_[g], *folder_, g, strict_, durable));
  }
  std::optional<StoreError> first;
  while (auto done = co_await tasks.join_next()) {
    if (first) continue;
    if (!*done) {
      first = es::new_internal_error<StoreError>("mutable store flush task failed");
    } else if (!**done) {
      first = std::move(**done).error();
    }
  }
  if (first) {
    co_return es::forward<StoreError>(es::Result<void, StoreError>(std::unexpect, std::move(*first)),
                                      "Failed to flush store to disk");
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> LocalMutableStore::preload_group_buckets(std::uint32_t group_number) {
  if (!folder_) co_return es::Result<void, StoreError>{};
  const auto group = groups_[group_number];
  for (std::uint32_t b = 0; b < 256; ++b) {
    const auto bucket = group->bucket(b);
    auto guard = co_await bucket->lock.write();
    if (bucket->loaded.load()) continue;
    MURV_CO_TRY_VOID(co_await load_mutable_bucket(*folder_, group_number, b, *bucket, true), "deserialize failed");
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<std::vector<MutableListItem>, StoreError>> collect_listing(MutableListing listing) {
  std::vector<MutableListItem> items;
  while (auto message = co_await listing.recv()) {
    if (!*message) co_return std::unexpected(std::move(*message).error());
    items.push_back(**message);
  }
  co_return items;
}

}  // namespace murv::storage
