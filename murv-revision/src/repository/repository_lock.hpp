#pragma once
// The exclusive lock of a working copy's data directory. A process locks the
// directory's "lock" file once and shares the lock among all its openings of that
// directory while any of them lives. Openings are keyed by the directory's canonical
// path, so two spellings of one folder (a relative form, a symbolic link) share the
// lock instead of waiting on their own process.

#include <filesystem>
#include <memory>

#include "murv-base/src/fs/lock/lock_file.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::revision {

struct RepositoryLock {
  std::filesystem::path canonical_directory;
  base::LockFileGuard guard;
};

using RepositoryLockHandle = std::shared_ptr<RepositoryLock>;

// Waits while another process holds the lock; a missing directory fails at once.
base::Task<std::expected<RepositoryLockHandle, base::IoError>> acquire_repository_lock(std::filesystem::path directory);

}  // namespace murv::revision
