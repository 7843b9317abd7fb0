#include "murv-storage/src/fragment/inflight_writes.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace murv::storage {
namespace {

struct Key {
  Partition partition;
  Address address;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    // The address starts with a content hash, which is as good a hash as any.
    std::size_t value;
    std::memcpy(&value, key.address.hash.data(), sizeof value);
    std::size_t partition;
    std::memcpy(&partition, key.partition.data(), sizeof partition);
    return value ^ (partition * 0x9E3779B97F4A7C15ULL);
  }
};

class Registry {
 public:
  InflightRegistration insert(const Key& key) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    auto [it, inserted] = shard.writes.try_emplace(key);
    if (!inserted) return it->second;
    it->second = std::make_shared<InflightWrite>();
    return InflightGuard(key.partition, key.address, it->second);
  }

  std::shared_ptr<InflightWrite> find(const Key& key) {
    Shard& shard = shard_of(key);
    std::shared_lock lock(shard.mutex);
    auto it = shard.writes.find(key);
    return it == shard.writes.end() ? nullptr : it->second;
  }

  void remove(const Key& key, const std::shared_ptr<InflightWrite>& write) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.writes.find(key);
    if (it != shard.writes.end() && it->second == write) shard.writes.erase(it);
  }

 private:
  struct Shard {
    std::shared_mutex mutex;
    std::unordered_map<Key, std::shared_ptr<InflightWrite>, KeyHash> writes;
  };

  Shard& shard_of(const Key& key) { return shards_[key.address.hash[31] % shards_.size()]; }

  std::array<Shard, 64> shards_;
};

std::atomic<Registry*> g_registry{nullptr};

Registry& registry() {
  static Registry* const created = [] {
    auto* made = new Registry();  // lives for the process
    g_registry.store(made, std::memory_order_release);
    return made;
  }();
  return *created;
}

}  // namespace

base::Task<void> InflightWrite::wait() {
  // The signal is a semaphore without permits that firing closes: every waiter, present or
  // later, is released.
  (void)co_await signal_.acquire(1);
}

void InflightWrite::fire() { signal_.close(); }

bool InflightWrite::finished() const { return signal_.is_closed(); }

InflightGuard& InflightGuard::operator=(InflightGuard&& other) noexcept {
  if (this != &other) {
    finish();
    partition_ = other.partition_;
    address_ = other.address_;
    write_ = std::move(other.write_);
  }
  return *this;
}

void InflightGuard::finish() {
  if (!write_) return;
  std::shared_ptr<InflightWrite> write = std::move(write_);
  registry().remove(Key{partition_, address_}, write);
  write->fire();
}

InflightRegistration inflight_insert(const Partition& partition, const Address& address) {
  return registry().insert(Key{partition, address});
}

base::Task<void> wait_for_inflight_write(Partition partition, Address address) {
  Registry* existing = g_registry.load(std::memory_order_acquire);
  if (!existing) co_return;
  std::shared_ptr<InflightWrite> write = existing->find(Key{partition, address});
  if (!write) co_return;
  co_await write->wait();
}

bool inflight_registry_exists() { return g_registry.load(std::memory_order_acquire) != nullptr; }

}  // namespace murv::storage
