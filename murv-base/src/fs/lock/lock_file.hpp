#pragma once

// Lock files: an empty file beside a guarded file ("<name>.lock") or inside a guarded folder
// ("lock"). Whoever holds the exclusive lock on an open descriptor of it owns the guarded
// thing. Waiting is a series of timer sleeps on the runtime, never a blocked thread. Lock
// files are never deleted.
//
//   auto guard = co_await lock_directory(store_folder);
//   if (!guard) co_return forward<StoreError>(std::move(guard), "Failed to acquire store lock");
//   ...  // the lock is released when `guard` is dropped

#include <chrono>
#include <expected>
#include <filesystem>

#include "murv-base/src/platform/io_error.hpp"
#include "murv-base/src/platform/unique_fd.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

// A held lock. Dropping it unlocks and closes the lock file; the file stays.
class LockFileGuard {
 public:
  // Holds nothing; the runtime's result slots need an empty value.
  LockFileGuard() = default;
  explicit LockFileGuard(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  LockFileGuard(LockFileGuard&&) = default;
  LockFileGuard& operator=(LockFileGuard&& other) noexcept;
  LockFileGuard(const LockFileGuard&) = delete;
  LockFileGuard& operator=(const LockFileGuard&) = delete;
  ~LockFileGuard() { release(); }

 private:
  void release();
  platform::UniqueFd fd_;
};

struct LockWaitSettings {
  // One Warn record once a wait has lasted this long.
  std::chrono::steady_clock::duration warn_after = std::chrono::seconds(5);
};

using LockResult = std::expected<LockFileGuard, IoError>;

// Locks "<name>.lock" in the canonical folder of the guarded file, creating the folder first
// when asked. Any failure of the wait itself becomes "Failed to acquire lock file \"<path>\"".
Task<LockResult> acquire_file_lock(std::filesystem::path path, bool create_folders);

// Locks "lock" inside the canonical form of an existing folder.
Task<LockResult> lock_directory(std::filesystem::path folder);

// Opens the lock file (two tries, 10 ms apart) and waits, without limit, until it holds the
// exclusive lock: tries again after 200 µs, doubling up to 10 ms between tries.
Task<LockResult> wait_file_lock(std::filesystem::path lock_path, LockWaitSettings settings = {});

// Opens a lock file without locking it: the existing file read-only, else created (or
// truncated) read-write.
std::expected<platform::UniqueFd, IoError> open_lock_file(const std::filesystem::path& lock_path);

}  // namespace murv::base
