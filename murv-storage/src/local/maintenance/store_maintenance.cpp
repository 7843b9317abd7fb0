#include "murv-storage/src/local/maintenance/store_maintenance.hpp"

#include <algorithm>
#include <mutex>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::storage {

namespace {

constexpr std::string_view kTarget = "murv_storage::maintenance";
constexpr std::uint64_t kCapacityFloor = 1048576;
constexpr std::chrono::milliseconds kDefaultEvictionDelay{10'000};
constexpr std::chrono::milliseconds kDefaultCompactionDelay{86'400'000};

struct HookSlot {
  std::mutex mutex;
  MaintenanceEventHook hook;
};

HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

std::shared_ptr<MaintenanceProgress> current_call_events() {
  MaintenanceEventHook hook;
  {
    auto& slot = hook_slot();
    std::lock_guard lock(slot.mutex);
    hook = slot.hook;
  }
  return hook ? hook() : nullptr;
}

base::Task<void> run_store_evictor(std::weak_ptr<ImmutableStoreInterface> weak, std::uint64_t capacity,
                                   std::chrono::milliseconds delay) {
  MURV_LOG_INFO(kTarget, "Store evictor enforcing max capacity of {}", capacity);
  for (;;) {
    co_await base::sleep_for(delay);
    auto store = weak.lock();
    if (!store) {
      MURV_LOG_INFO(kTarget, "Store evictor exiting");
      co_return;
    }
    auto evicted = co_await store->evict(capacity, false, nullptr);
    if (!evicted) MURV_LOG_ERROR(kTarget, "Store evictor failed: {}", evicted.error().message());
  }
}

base::Task<void> run_store_compactor(std::weak_ptr<ImmutableStoreInterface> weak, std::uint64_t max_size,
                                     std::chrono::milliseconds delay) {
  MURV_LOG_INFO(kTarget, "Store compactor enforcing max size of {}", max_size);
  std::optional<std::uint64_t> resume;
  if (auto store = weak.lock()) resume = co_await store->compaction_resume_point();
  // An unfinished compaction of an earlier run continues at once.
  if (!resume) co_await base::sleep_for(delay);
  bool held = resume.has_value();
  for (;;) {
    auto store = weak.lock();
    if (!store) {
      MURV_LOG_INFO(kTarget, "Store compactor exiting");
      co_return;
    }
    if (!held) resume = co_await store->compaction_resume_point();
    auto step = co_await store->compact(max_size, resume, false, nullptr);
    if (!step) {
      MURV_LOG_ERROR(kTarget, "Store compactor failed: {}", step.error().message());
      MURV_LOG_INFO(kTarget, "Store compactor exiting");
      co_return;
    }
    if (*step) {
      MURV_LOG_INFO(kTarget, "Store compactor completed a step, now at {}", **step);
      resume = *step;
      held = true;
      continue;
    }
    MURV_LOG_INFO(kTarget, "Store compactor finished");
    resume.reset();
    held = false;
    store.reset();  // never sleep holding the store
    co_await base::sleep_for(delay);
  }
}

base::Task<void> run_scheduled_maintenance(std::shared_ptr<MaintenanceProgress> events,
                                           std::shared_ptr<ImmutableStoreInterface> store, std::uint64_t max_size,
                                           std::uint64_t capacity, bool sync) {
  std::optional<std::uint64_t> resume = co_await store->compaction_resume_point();
  if (max_size != 0) {
    for (;;) {
      auto step = co_await store->compact(max_size, resume, sync, events);
      if (!step) {
        MURV_LOG_ERROR(kTarget, "Store compactor failed: {}", step.error().message());
        break;
      }
      if (!*step) {
        MURV_LOG_INFO(kTarget, "Store compactor finished");
        break;
      }
      MURV_LOG_INFO(kTarget, "Store compactor completed a step, now at {}", **step);
      resume = *step;
    }
    MURV_LOG_INFO(kTarget, "Store compactor done");
  }
  if (capacity != 0) {
    (void)co_await store->evict(capacity, sync, events);
    MURV_LOG_INFO(kTarget, "Store evictor done");
  }
}

}  // namespace

void report_pack_bytes(const std::shared_ptr<StoreMaintenance>& maintenance, std::uint64_t bytes) {
  const std::uint64_t limit = maintenance->max_size.load();
  if (bytes == 0 || limit == 0) return;
  const std::uint64_t total = maintenance->pack_bytes.fetch_add(bytes) + bytes;
  bool expected = false;
  if (total > limit && maintenance->compaction_scheduled.compare_exchange_strong(expected, true)) {
    schedule_compaction(maintenance, true);
  }
}

void report_fragments(const std::shared_ptr<StoreMaintenance>& maintenance, std::uint64_t records) {
  const std::uint64_t limit = maintenance->max_capacity.load();
  if (records == 0 || limit == 0) return;
  const std::uint64_t total = maintenance->fragments.fetch_add(records) + records;
  bool expected = false;
  if (total > limit && maintenance->eviction_scheduled.compare_exchange_strong(expected, true)) {
    schedule_compaction(maintenance, false);
  }
}

void schedule_compaction(std::shared_ptr<StoreMaintenance> maintenance, bool compaction) {
  const auto* slot = maintenance->store.get();
  if (slot == nullptr) return;
  auto store = slot->lock();
  if (!store) return;
  const std::uint64_t max_size = compaction ? maintenance->max_size.load() : 0;
  const std::uint64_t capacity = compaction ? 0 : maintenance->max_capacity.load();
  const bool sync = maintenance->sync.load();
  maintenance.reset();
  (void)base::spawn(run_scheduled_maintenance(current_call_events(), std::move(store), max_size, capacity, sync));
}

void set_maintenance_event_hook(MaintenanceEventHook hook) {
  auto& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.hook) slot.hook = std::move(hook);
}

void start_store_maintenance(const std::shared_ptr<ImmutableStoreInterface>& store, const MaintenanceConfig& config) {
  std::weak_ptr<ImmutableStoreInterface> weak = store;
  if (config.max_capacity && *config.max_capacity != 0) {
    const std::uint64_t capacity = std::max(*config.max_capacity, kCapacityFloor);
    (void)base::spawn(run_store_evictor(weak, capacity, config.eviction_delay.value_or(kDefaultEvictionDelay)));
  }
  if (config.max_size && *config.max_size != 0) {
    (void)base::spawn(
        run_store_compactor(weak, *config.max_size, config.compaction_delay.value_or(kDefaultCompactionDelay)));
  }
}

}  // namespace murv::storage
