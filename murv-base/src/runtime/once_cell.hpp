#pragma once

// A value set at most once. Concurrent first users of get_or_init block until the first
// initialiser finishes, and all then see the same value; a later set changes nothing.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace murv::base {

template <typename T>
class OnceCell {
 public:
  // False when the cell was already set (the value stays the first one).
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

  // Null until set. The value never changes once set.
  const T* get() const {
    return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
  }

  std::optional<T> value() const {
    const T* v = get();
    return v ? std::optional<T>(*v) : std::nullopt;
  }

  // REQUIRES: `init` does not use this cell.
  template <typename Init>
  const T& get_or_init(Init&& init) {
    if (const T* v = get()) return *v;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      value_.emplace(std::forward<Init>(init)());
      ready_.store(true, std::memory_order_release);
    }
    return *value_;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace murv::base
