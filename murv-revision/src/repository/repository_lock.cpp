#include "murv-revision/src/repository/repository_lock.hpp"

#include <map>
#include <mutex>
#include <string>

#include "murv-base/src/runtime/mutex.hpp"

namespace murv::revision {

namespace fs = std::filesystem;

namespace {

struct LockTables {
  std::mutex mutex;  // held only to look up or insert
  std::map<std::string, std::weak_ptr<RepositoryLock>> held;
  std::map<std::string, std::shared_ptr<base::AsyncMutex>> gates;
};

LockTables& tables() {
  static LockTables instance;
  return instance;
}

RepositoryLockHandle live_lock(const std::string& key) {
  auto& t = tables();
  std::lock_guard guard(t.mutex);
  auto found = t.held.find(key);
  return found == t.held.end() ? nullptr : found->second.lock();
}

std::shared_ptr<base::AsyncMutex> gate_of(const std::string& key) {
  auto& t = tables();
  std::lock_guard guard(t.mutex);
  auto& gate = t.gates[key];
  if (!gate) gate = std::make_shared<base::AsyncMutex>();
  return gate;
}

}  // namespace

base::Task<std::expected<RepositoryLockHandle, base::IoError>> acquire_repository_lock(fs::path directory) {
  std::error_code ec;
  fs::path canonical = fs::canonical(directory, ec);
  if (ec) co_return std::unexpected(base::IoError::os(ec.value()));
  const std::string key = canonical.native();
  if (auto lock = live_lock(key)) co_return lock;
  auto gate = gate_of(key);
  auto passage = co_await gate->lock();
  if (auto lock = live_lock(key)) co_return lock;
  auto guard = co_await base::lock_directory(canonical);
  if (!guard) co_return std::unexpected(std::move(guard).error());
  auto lock = std::make_shared<RepositoryLock>(RepositoryLock{canonical, std::move(*guard)});
  {
    auto& t = tables();
    std::lock_guard hold(t.mutex);
    t.held[key] = lock;
  }
  co_return lock;
}

}  // namespace murv::revision
