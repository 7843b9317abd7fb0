#pragma once

// A value made once by a task. Concurrent callers wait for the first initialiser; when it
// fails (returns nothing) or is cancelled, the next caller tries again.

#include <memory>
#include <optional>

#include "murv-base/src/runtime/mutex.hpp"
#include "murv-base/src/runtime/once_cell.hpp"

namespace murv::base {

template <typename T>
class AsyncOnceCell {
 public:
  const T* get() const { return cell_.get(); }

  // `init` returns Task<std::optional<T>>; nothing leaves the cell empty.
  template <typename Init>
  Task<const T*> get_or_try_init(Init init) {
    if (const T* value = cell_.get()) co_return value;
    LockGuard guard = co_await mutex_.lock();
    if (const T* value = cell_.get()) co_return value;
    std::optional<T> made = co_await init();
    if (!made) co_return nullptr;
    cell_.set(std::move(*made));
    co_return cell_.get();
  }

 private:
  AsyncMutex mutex_;
  OnceCell<T> cell_;
};

}  // namespace murv::base
