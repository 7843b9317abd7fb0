#pragma once
// How a working-tree scan spreads over its folders: each folder's step answers the
// folders below it to scan; each of those runs as a task of its own while the
// process-wide scan permits last, and inside the current task when none is free.
// A folder's scan ends only after every scan below it has ended.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/fs/filesystem_provider.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::revision {

// The counters of one scan, shared by all of its tasks.
struct ScanTallies {
  static constexpr std::size_t kCount = 6;
  std::array<std::atomic<std::uint64_t>, kCount> counts{};

  void add(std::size_t which, std::uint64_t amount = 1) { counts[which].fetch_add(amount, std::memory_order_relaxed); }
  std::uint64_t get(std::size_t which) const { return counts[which].load(std::memory_order_relaxed); }
};

// At most this many scan subtasks run at once in the whole process.
inline constexpr std::uint64_t kScanTaskPermits = 1000;
base::Semaphore& scan_task_limit();

template <class Request, class Step>
base::Task<FsResult<void>> scan_task(Request request, Step step);

namespace detail {

template <class Request, class Step>
base::Task<FsResult<void>> subdirectory_scan_task(base::SemaphorePermit permit, Request request, Step step) {
  auto result = co_await scan_task(std::move(request), std::move(step));
  { [[maybe_unused]] auto released = std::move(permit); }
  co_return result;
}

}  // namespace detail

// `step(request)` scans one folder and answers the requests of the folders below it.
// The first error ends the scan of that folder once the tasks it started have ended.
template <class Request, class Step>
base::Task<FsResult<void>> scan_task(Request request, Step step) {
  auto children = co_await step(std::move(request));
  if (!children) co_return std::unexpected(std::move(children.error()));
  base::JoinSet<FsResult<void>> started;
  std::optional<FilesystemError> failure;
  for (Request& child : *children) {
    auto permit = scan_task_limit().try_acquire();
    if (permit) {
      started.spawn(detail::subdirectory_scan_task(std::move(*permit), std::move(child), step));
      continue;
    }
    auto inline_result = co_await scan_task(std::move(child), step);
    if (!inline_result) {
      failure = std::move(inline_result.error());
      break;
    }
  }
  while (auto done = co_await started.join_next()) {
    if (failure) continue;
    if (!*done) {
      failure = storage::task_failed_error<FilesystemError>(done->error(), "Task failure");
    } else if (!**done) {
      failure = std::move((**done).error());
    }
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return FsResult<void>{};
}

}  // namespace murv::revision
