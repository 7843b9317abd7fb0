#pragma once

// A concurrent hash map split into shards, each under its own reader-writer lock, so threads
// working on different keys rarely meet. Values are handed out as copies (keep shared pointers
// in it for large values). Callbacks run under the shard's lock and must not use the map.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace murv::base {

template <typename K, typename V, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class ShardedMap {
 public:
  explicit ShardedMap(std::size_t shards = 16) : shards_(shards == 0 ? 1 : shards) {}

  // Inserts or replaces; returns the value that was replaced.
  std::optional<V> insert(K key, V value) {
    Shard& shard = shard_for(key);
    std::unique_lock lock(shard.mutex);
    auto [it, inserted] = shard.map.try_emplace(std::move(key), std::move(value));
    if (inserted) return std::nullopt;
    std::optional<V> old(std::move(it->second));
    it->second = std::move(value);
    return old;
  }

  // Inserts only when the key is absent; true when inserted.
  bool try_insert(K key, V value) {
    Shard& shard = shard_for(key);
    std::unique_lock lock(shard.mutex);
    return shard.map.try_emplace(std::move(key), std::move(value)).second;
  }

  // The value for `key`, made by `make` under the shard's lock when absent.
  template <typename Make>
  V get_or_insert_with(const K& key, Make&& make) {
    Shard& shard = shard_for(key);
    {
      std::shared_lock lock(shard.mutex);
      auto it = shard.map.find(key);
      if (it != shard.map.end()) return it->second;
    }
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end()) it = shard.map.emplace(key, std::forward<Make>(make)()).first;
    return it->second;
  }

  std::optional<V> get(const K& key) const {
    const Shard& shard = shard_for(key);
    std::shared_lock lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end()) return std::nullopt;
    return it->second;
  }

  bool contains(const K& key) const {
    const Shard& shard = shard_for(key);
    std::shared_lock lock(shard.mutex);
    return shard.map.contains(key);
  }

  std::optional<V> remove(const K& key) {
    Shard& shard = shard_for(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end()) return std::nullopt;
    std::optional<V> out(std::move(it->second));
    shard.map.erase(it);
    return out;
  }

  // Runs `change(value)` under the shard's write lock; false when the key is absent.
  template <typename Change>
  bool update(const K& key, Change&& change) {
    Shard& shard = shard_for(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end()) return false;
    std::forward<Change>(change)(it->second);
    return true;
  }

  // Removes the entry when `pred(value)` holds; true when removed.
  template <typename Pred>
  bool remove_if(const K& key, Pred&& pred) {
    Shard& shard = shard_for(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it == shard.map.end() || !std::forward<Pred>(pred)(it->second)) return false;
    shard.map.erase(it);
    return true;
  }

  // Visits every entry, one shard at a time under its read lock; not a snapshot of the whole
  // map.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      for (const auto& [key, value] : shard.map) visit(key, value);
    }
  }

  // Copies of every value, shard by shard.
  std::vector<V> values() const {
    std::vector<V> out;
    for_each([&](const K&, const V& value) { out.push_back(value); });
    return out;
  }

  std::size_t size() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      total += shard.map.size();
    }
    return total;
  }

  void clear() {
    for (Shard& shard : shards_) {
      std::unique_lock lock(shard.mutex);
      shard.map.clear();
    }
  }

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<K, V, Hash, Eq> map;
  };

  std::size_t index(const K& key) const {
    // Mix the hash: std::hash of integers is the identity, which would load few shards.
    std::size_t h = Hash{}(key);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h % shards_.size();
  }
  Shard& shard_for(const K& key) { return shards_[index(key)]; }
  const Shard& shard_for(const K& key) const { return shards_[index(key)]; }

  std::vector<Shard> shards_;
};

}  // namespace murv::base
