#pragma once
// The write token of a repository path: calls that change a repository take it before
// they open it and hold it to their end, so that within one process they run one after
// another, in the order they asked. Another spelling of the same folder is the same
// token. It does not exclude other processes; the repository lock does.

#include <filesystem>
#include <memory>

#include "murv-base/src/runtime/mutex.hpp"
#include "murv-base/src/runtime/task.hpp"

namespace murv::revision {

// Shared by the call and the repository context it opens; released with the last copy.
using WriteToken = std::shared_ptr<const base::LockGuard>;

std::shared_ptr<base::AsyncMutex> write_token_lock(const std::filesystem::path& path);
base::Task<WriteToken> repository_write_token(std::filesystem::path path);

}  // namespace murv::revision
