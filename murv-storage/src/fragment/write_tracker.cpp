#include "murv-storage/src/fragment/write_tracker.hpp"

#include "murv-base/src/runtime/spawn.hpp"

namespace murv::storage {
namespace {

// Held by a tracked task for its whole life, from before it is spawned.
class PendingGuard {
 public:
  explicit PendingGuard(std::shared_ptr<WriteTrackerShared> shared) : shared_(std::move(shared)) {
    shared_->pending.fetch_add(1);
  }
  PendingGuard(PendingGuard&& other) noexcept
      : shared_(std::move(other.shared_)), completed_(other.completed_) {}
  PendingGuard(const PendingGuard&) = delete;
  PendingGuard& operator=(const PendingGuard&) = delete;
  PendingGuard& operator=(PendingGuard&&) = delete;

  ~PendingGuard() {
    if (!shared_) return;
    if (!completed_) {
      shared_->record_error(error_set::internal_error_from_text<StorageError>(
          "background fragment write ended before it finished"));
    }
    if (shared_->pending.fetch_sub(1) == 1) shared_->wake.add_permits(1);
  }

  void completed() { completed_ = true; }

 private:
  std::shared_ptr<WriteTrackerShared> shared_;
  bool completed_ = false;
};

base::Task<void> run_tracked(PendingGuard guard, std::shared_ptr<WriteTrackerShared> shared,
                             base::Task<error_set::Result<void, StorageError>> work) {
  auto result = co_await std::move(work);
  guard.completed();
  if (!result) shared->record_error(std::move(result.error()));
}

}  // namespace

void WriteTrackerShared::record_error(StorageError error) {
  std::lock_guard lock(error_mutex);
  if (!first_error) first_error.emplace(std::move(error));
}

std::shared_ptr<WriteTracker> new_write_tracker(std::shared_ptr<FragmentWriteListener> listener) {
  return std::make_shared<WriteTracker>(std::move(listener));
}

void spawn_tracked(const WriteTracker& tracker, base::Task<error_set::Result<void, StorageError>> work) {
  // Counted before the task exists, so an await_all that starts later cannot miss it.
  PendingGuard guard(tracker.shared());
  (void)base::spawn(run_tracked(std::move(guard), tracker.shared(), std::move(work)));
}

base::Task<error_set::Result<void, StorageError>> await_all(std::shared_ptr<WriteTracker> tracker) {
  if (tracker.use_count() > 1) {
    tracker.reset();
    co_return std::unexpected(error_set::internal_error_from_text<StorageError>(
        "WriteTracker::await_all called while another Arc handle is live"));
  }
  std::shared_ptr<WriteTrackerShared> shared = tracker->shared();
  tracker.reset();
  while (shared->pending.load() != 0) {
    auto wake = co_await shared->wake.acquire(1);
    if (wake) wake->forget();
  }
  std::optional<StorageError> error;
  {
    std::lock_guard lock(shared->error_mutex);
    error.swap(shared->first_error);
  }
  if (error) co_return std::unexpected(std::move(*error));
  co_return error_set::Result<void, StorageError>{};
}

}  // namespace murv::storage
