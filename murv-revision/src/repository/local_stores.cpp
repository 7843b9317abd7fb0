#include "murv-revision/src/repository/local_stores.hpp"

#include <map>
#include <mutex>
#include <string>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/env.hpp"
#include "murv-base/src/runtime/mutex.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/local/maintenance/store_maintenance.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRepositoryTarget = "murv_revision::repository";

// One weak cache and its per-directory creation gates.
template <typename Store>
struct StoreCache {
  std::mutex mutex;  // held only to look up or insert
  std::map<std::string, std::weak_ptr<Store>> live;
  std::map<std::string, std::shared_ptr<base::AsyncMutex>> gates;

  std::shared_ptr<Store> find(const std::string& key) {
    std::lock_guard guard(mutex);
    auto found = live.find(key);
    return found == live.end() ? nullptr : found->second.lock();
  }
  std::shared_ptr<base::AsyncMutex> gate(const std::string& key) {
    std::lock_guard guard(mutex);
    auto& gate = gates[key];
    if (!gate) gate = std::make_shared<base::AsyncMutex>();
    return gate;
  }
  void put(const std::string& key, const std::shared_ptr<Store>& store) {
    std::lock_guard guard(mutex);
    live[key] = store;
  }
};

StoreCache<storage::ImmutableStoreInterface>& immutable_cache() {
  static StoreCache<storage::ImmutableStoreInterface> cache;
  return cache;
}

StoreCache<storage::LocalMutableStore>& mutable_cache() {
  static StoreCache<storage::LocalMutableStore> cache;
  return cache;
}

// One key per directory however it is spelled: the existing part of the path is
// resolved, a trailing separator dropped.
std::string cache_key(const fs::path& directory) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(directory, ec);
  if (ec) key = fs::absolute(directory, ec).lexically_normal();
  std::string text = key.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::optional<std::chrono::milliseconds> delay_or_unset(const std::optional<std::chrono::seconds>& delay) {
  if (!delay || delay->count() == 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(*delay);
}

storage::MaintenanceConfig maintenance_config(const StoreLimits& limits) {
  return storage::MaintenanceConfig{limits.max_capacity, limits.max_size, delay_or_unset(limits.eviction_delay),
                                    delay_or_unset(limits.compaction_delay)};
}

class CallMaintenanceEvents final : public storage::MaintenanceProgress {
 public:
  explicit CallMaintenanceEvents(ExecutionContextHandle context) : context_(std::move(context)) {}
  void eviction_begin(std::uint64_t v) override { send(kEvictionBeginEventKind, v); }
  void eviction_progress(std::uint64_t v) override { send(kEvictionProgressEventKind, v); }
  void eviction_end(std::uint64_t v) override { send(kEvictionEndEventKind, v); }
  void compaction_begin(std::uint64_t v) override { send(kCompactionBeginEventKind, v); }
  void compaction_progress(std::uint64_t v) override { send(kCompactionProgressEventKind, v); }
  void compaction_end(std::uint64_t v) override { send(kCompactionEndEventKind, v); }

 private:
  void send(std::uint32_t kind, std::uint64_t value) { context_->emit(MurvEvent{kind, MaintenanceEvent{value}}); }
  ExecutionContextHandle context_;
};

}  // namespace

StoreLimits store_limits_from_config(const std::optional<StoreConfig>& store) {
  const StoreConfig values = store ? *store : default_store_config();
  return StoreLimits{values.max_capacity.value_or(0), std::chrono::seconds(values.eviction_delay.value_or(0)),
                     values.max_size.value_or(0), std::chrono::seconds(values.compaction_delay.value_or(0))};
}

bool verify_write_enabled(const std::optional<StoreConfig>& store) {
  if (store && store->verify_write.value_or(false)) return true;
  auto variable = base::process_env("MURV_IMMUTABLE_STORE_VERIFY_WRITE");
  if (!variable) return false;
  std::string lowered = *variable;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lowered == "1" || lowered == "true";
}

void install_maintenance_event_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    storage::set_maintenance_event_hook([]() -> std::shared_ptr<storage::MaintenanceProgress> {
      auto context = try_current_revision_context();
      if (!context) return nullptr;
      return std::make_shared<CallMaintenanceEvents>(std::move(context));
    });
  });
}

namespace {

// The live store of the folder, else one made by `create` under the folder's gate.
template <typename Store, typename Create>
base::Task<es::Result<std::shared_ptr<Store>, es::StoreError>> cached_store(StoreCache<Store>& cache,
                                                                          const fs::path& directory,
                                                                          std::string_view reuse_message,
                                                                          Create create) {
  const std::string key = cache_key(directory);
  if (auto store = cache.find(key)) {
    MURV_LOG_DEBUG(kRepositoryTarget, "{}", reuse_message);
    co_return store;
  }
  auto gate = cache.gate(key);
  auto passage = co_await gate->lock();
  if (auto store = cache.find(key)) {
    MURV_LOG_DEBUG(kRepositoryTarget, "{}", reuse_message);
    co_return store;
  }
  es::Result<std::shared_ptr<Store>, es::StoreError> created = co_await create();
  if (!created) co_return es::add_error_context<es::StoreError>(std::move(created), "Failed to create local store");
  cache.put(key, *created);
  co_return created;
}

}  // namespace

base::Task<StoreResult> create_local_immutable_store(StoreLimits limits, fs::path directory, bool verify_write) {
  co_return co_await cached_store(
      immutable_cache(), directory, "Reusing cached immutable store", [&]() -> base::Task<StoreResult> {
        storage::ImmutableStoreOptions options;
        options.verify_write = verify_write;
        const storage::MaintenanceConfig config = maintenance_config(limits);
        auto store = co_await storage::create_repository_immutable_store(directory, options, config, false);
        if (store) storage::start_store_maintenance(*store, config);
        co_return store;
      });
}

base::Task<MutableStoreResult> create_local_mutable_store(fs::path directory, storage::ImmutableStoreHandle immutable) {
  immutable.reset();  // the mutable store of this layout does not hold it
  co_return co_await cached_store(mutable_cache(), directory, "Reusing cached mutable store",
                                  [&]() { return storage::create_repository_mutable_store(directory); });
}

}  // namespace murv::revision
