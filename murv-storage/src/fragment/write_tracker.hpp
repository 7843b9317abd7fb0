#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/fragment.hpp"

namespace murv::storage {

using error_set::StorageError;

// Hears of every fragment stored under a tracker (the fragmentWrite event of the call).
class FragmentWriteListener {
 public:
  virtual ~FragmentWriteListener() = default;
  virtual void on_fragment_write(const Fragment& header, bool deduplicated) = 0;
};

// Shared by a tracker and every task it started.
struct WriteTrackerShared {
  std::atomic<std::uint64_t> pending{0};
  // A wake-up given when `pending` reaches 0; one given while nobody waits is kept.
  base::Semaphore wake{0};
  std::mutex error_mutex;
  std::optional<StorageError> first_error;

  // Keeps the first error; later ones are dropped.
  void record_error(StorageError error);
};

// Lets an operation (a commit) store fragments without waiting for each upload: the writes
// hand their background work to the tracker, and the operation calls await_all once before it
// publishes anything that refers to those fragments.
class WriteTracker {
 public:
  explicit WriteTracker(std::shared_ptr<FragmentWriteListener> listener = nullptr)
      : shared_(std::make_shared<WriteTrackerShared>()), listener_(std::move(listener)) {}

  const std::shared_ptr<WriteTrackerShared>& shared() const { return shared_; }
  const std::shared_ptr<FragmentWriteListener>& listener() const { return listener_; }

 private:
  std::shared_ptr<WriteTrackerShared> shared_;
  std::shared_ptr<FragmentWriteListener> listener_;
};

std::shared_ptr<WriteTracker> new_write_tracker(std::shared_ptr<FragmentWriteListener> listener = nullptr);

// Runs `work` as a detached task inside the caller's call context, counted by the tracker. Its
// error becomes the tracker's first error unless one was recorded before; a task that ends
// without finishing its work (cancelled, or dropped at shutdown) records an error too, so
// await_all never reports success for a write that did not happen.
void spawn_tracked(const WriteTracker& tracker, base::Task<error_set::Result<void, StorageError>> work);

// Waits until every task started through the tracker has ended and returns the first error
// any of them recorded. `tracker` must be the last handle: with another one alive it fails
// at once, without waiting.
base::Task<error_set::Result<void, StorageError>> await_all(std::shared_ptr<WriteTracker> tracker);

}  // namespace murv::storage
