#pragma once

// Whole-file exclusive locks between processes and between descriptors of one process.
// flock(2) locks belong to the open file description, so two opens in one process exclude
// each other exactly like two processes.

#include <expected>
#include <filesystem>

#include "murv-base/src/platform/unique_fd.hpp"

namespace murv::base::platform {

// Opens a lock file without locking it: the existing file read-only; when that fails,
// read-write, created when missing and truncated when present. Errors are errno values.
std::expected<UniqueFd, int> open_lock_file(const std::filesystem::path& path);

enum class LockAttempt { acquired, held_elsewhere };

// One fail-immediately try of the exclusive lock.
std::expected<LockAttempt, int> try_lock_exclusive(const UniqueFd& fd);

// Waits on this thread until the exclusive lock is held. Interrupted waits are resumed.
std::expected<void, int> lock_exclusive(const UniqueFd& fd);

// Releases the lock; failures are ignored because closing the descriptor releases it as well.
void unlock(const UniqueFd& fd);

}  // namespace murv::base::platform
