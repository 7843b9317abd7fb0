#pragma once
// Background maintenance of a local immutable store: a periodic evictor and a
// periodic compactor, and one-off runs that a crossed limit schedules. The tasks
// hold only weak references, so they never keep a closed store alive.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "murv-base/src/runtime/once_cell.hpp"

namespace murv::storage {

class ImmutableStoreInterface;
// The event sink of one call (evictionBegin ... compactionEnd), declared with the
// store interface.
class MaintenanceProgress;

// The maintenance handle of one store, shared by the store and its pack stores.
struct StoreMaintenance {
  // Pack file bytes found by the pack stores' loads.
  std::atomic<std::uint64_t> pack_bytes{0};
  // Index records brought in by the bucket loads.
  std::atomic<std::uint64_t> fragments{0};
  // 0 disables the scheduled compaction and eviction.
  std::atomic<std::uint64_t> max_size{0};
  std::atomic<std::uint64_t> max_capacity{0};
  // Set once, right after the store exists.
  base::OnceCell<std::weak_ptr<ImmutableStoreInterface>> store;
  // The sync flag of every one-off run.
  std::atomic<bool> sync{false};
  std::atomic<bool> compaction_scheduled{false};
  std::atomic<bool> eviction_scheduled{false};
};

// The store's limits and the periods of its background tasks.
struct MaintenanceConfig {
  std::optional<std::uint64_t> max_capacity;  // index records
  std::optional<std::uint64_t> max_size;      // pack file bytes
  std::optional<std::chrono::milliseconds> eviction_delay;    // 10 s when unset
  std::optional<std::chrono::milliseconds> compaction_delay;  // one day when unset
};

// Adds bytes a pack store's load found; crossing max_size schedules one compaction run.
void report_pack_bytes(const std::shared_ptr<StoreMaintenance>& maintenance, std::uint64_t bytes);
// Adds records a bucket load brought in; crossing max_capacity schedules one eviction run.
void report_fragments(const std::shared_ptr<StoreMaintenance>& maintenance, std::uint64_t records);

// Spawns one detached run for the store (compaction with `compaction` set, else
// eviction) whose events go to the call running on the current task. Does nothing
// when the store is gone or not set yet.
void schedule_compaction(std::shared_ptr<StoreMaintenance> maintenance, bool compaction);

// Gives the event sink of the call running on the current task, or none.
using MaintenanceEventHook = std::function<std::shared_ptr<MaintenanceProgress>()>;
// Set once by the layer that opens stores; later calls change nothing.
void set_maintenance_event_hook(MaintenanceEventHook hook);

// Starts the periodic evictor (when max_capacity is set and not 0) and the periodic
// compactor (when max_size is set and not 0) of a store, as detached tasks.
void start_store_maintenance(const std::shared_ptr<ImmutableStoreInterface>& store, const MaintenanceConfig& config);

}  // namespace murv::storage
