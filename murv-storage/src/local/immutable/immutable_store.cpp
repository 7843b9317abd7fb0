#include "murv-storage/src/local/immutable/immutable_store.hpp"

#include <ctime>

namespace murv::storage {

std::uint64_t unix_now_seconds() {
  std::timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec);
}

std::shared_ptr<IndexBucket> IndexGroup::bucket(std::uint32_t b) {
  std::lock_guard lock(slots_mutex_);
  auto& slot = slots_[b & 0xFF];
  if (!slot) slot = std::make_shared<IndexBucket>();
  return slot;
}

std::shared_ptr<IndexBucket> IndexGroup::existing_bucket(std::uint32_t b) const {
  std::lock_guard lock(slots_mutex_);
  return slots_[b & 0xFF];
}

bool IndexGroup::any_dirty() const {
  for (const auto& d : dirty) {
    if (d.load(std::memory_order_acquire) != 0) return true;
  }
  return false;
}

ImmutableStore::ImmutableStore(std::optional<std::filesystem::path> disk_root, ImmutableStoreOptions options,
                               std::shared_ptr<StoreMaintenance> maintenance)
    : disk_root_(std::move(disk_root)),
      options_(options),
      metrics_(create_store_metrics()),
      maintenance_(std::move(maintenance)) {}

ImmutableStore::~ImmutableStore() = default;

const StoreTypeId& ImmutableStore::type_id() {
  // "murv.immutable.local" in 16 bytes: differs from every other store type.
  static const StoreTypeId id = {0x6d, 0x75, 0x72, 0x76, 0x2e, 0x69, 0x6d, 0x6d,
                                 0x2e, 0x6c, 0x6f, 0x63, 0x61, 0x6c, 0x00, 0x01};
  return id;
}

StoreTypeId ImmutableStore::store_type_id() const { return type_id(); }

ImmutableStoreInfo ImmutableStore::info() const { return info_; }

}  // namespace murv::storage
