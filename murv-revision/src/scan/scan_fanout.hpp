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

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/fs/filesystem_provider.hpp"
#include "murv-revision/src/walk/fan_out.hpp"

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

// `step(request)` scans one folder and answers the requests of the folders below it.
template <class Request, class Step>
base::Task<FsResult<void>> scan_task(Request request, Step step) {
  return fan_out_walk<FilesystemError>(scan_task_limit(), std::move(request), std::move(step));
}

}  // namespace murv::revision
