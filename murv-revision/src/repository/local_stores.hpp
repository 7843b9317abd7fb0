#pragma once
// The stores of a store directory ("immutable" and "mutable" below it). A process
// keeps at most one live store object per directory: openers share it while it lives,
// and concurrent openers never build two. The first opener's limits start the
// immutable store's evictor and compactor.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-revision/src/config/repository_config.hpp"

namespace murv::revision {

struct StoreLimits {
  std::optional<std::uint64_t> max_capacity;  // fragments; absent or 0: no evictor
  std::optional<std::chrono::seconds> eviction_delay;
  std::optional<std::uint64_t> max_size;  // bytes; absent or 0: no compactor
  std::optional<std::chrono::seconds> compaction_delay;
};

// The limits of a `store` table: its own values (a missing key counts as 0), or the
// defaults without a table. A zero delay is taken as unset so that a running evictor
// or compactor never loops without a pause.
StoreLimits store_limits_from_config(const std::optional<StoreConfig>& store);

// Write verification: the `verify_write` key, or MURV_IMMUTABLE_STORE_VERIFY_WRITE set
// to "1" or to "true" in any letter case.
bool verify_write_enabled(const std::optional<StoreConfig>& store);

using StoreResult = error_set::Result<storage::ImmutableStoreHandle, error_set::StoreError>;
using MutableStoreResult = error_set::Result<std::shared_ptr<storage::LocalMutableStore>, error_set::StoreError>;

base::Task<StoreResult> create_local_immutable_store(StoreLimits limits, std::filesystem::path directory,
                                                     bool verify_write);
base::Task<MutableStoreResult> create_local_mutable_store(std::filesystem::path directory,
                                                          storage::ImmutableStoreHandle immutable);

// Sends the evictor's and compactor's progress of a call as its events; set once by
// the first repository opening of the process.
void install_maintenance_event_hook();

inline constexpr std::uint32_t kEvictionBeginEventKind = 223;
inline constexpr std::uint32_t kEvictionProgressEventKind = 224;
inline constexpr std::uint32_t kEvictionEndEventKind = 225;
inline constexpr std::uint32_t kCompactionBeginEventKind = 226;
inline constexpr std::uint32_t kCompactionProgressEventKind = 227;
inline constexpr std::uint32_t kCompactionEndEventKind = 228;
struct MaintenanceEvent {
  std::uint64_t value = 0;
};

}  // namespace murv::revision
