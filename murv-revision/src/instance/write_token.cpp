#include "murv-revision/src/instance/write_token.hpp"

#include <map>
#include <shared_mutex>
#include <string>

namespace murv::revision {

namespace fs = std::filesystem;

namespace {

struct TokenRegistry {
  std::shared_mutex mutex;  // held only for the lookup or the insertion
  std::map<std::string, std::shared_ptr<base::AsyncMutex>> locks;
};

TokenRegistry& registry() {
  static TokenRegistry instance;
  return instance;
}

std::string token_key(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(path, ec);
  if (ec) key = path.lexically_normal();
  std::string text = key.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

std::shared_ptr<base::AsyncMutex> write_token_lock(const fs::path& path) {
  const std::string key = token_key(path);
  auto& r = registry();
  {
    std::shared_lock read(r.mutex);
    if (auto found = r.locks.find(key); found != r.locks.end()) return found->second;
  }
  std::unique_lock write(r.mutex);
  auto& lock = r.locks[key];
  if (!lock) lock = std::make_shared<base::AsyncMutex>();
  return lock;
}

base::Task<WriteToken> repository_write_token(fs::path path) {
  auto lock = write_token_lock(path);
  auto guard = co_await lock->lock();
  co_return std::make_shared<const base::LockGuard>(std::move(guard));
}

}  // namespace murv::revision
