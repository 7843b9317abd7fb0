#pragma once
// File-system helpers the local stores share: riding out passing file errors, and
// removing a path whatever it is.

#include <filesystem>
#include <type_traits>
#include <utility>

#include "murv-base/src/retry/backoff.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/error/io_error.hpp"

namespace murv::storage {

// Another process holding the file for a moment, or an interrupted or timed-out
// call; every other failure (not-found included) is final.
bool is_transient_io_error(const io::IoError& error);

// Runs `attempt` (a callable giving a fresh Task<IoResult<T>> each time) until it
// succeeds, fails for good, or the retry budget is spent; returns the last result.
// The store's preset waits 10 ms doubling to 10 s, 100 times: a file held by another
// process for a while delays the operation (about 15 minutes at most) instead of
// failing it.
template <typename Attempt>
auto retry_transient_io(Attempt attempt, base::Backoff state = base::kStoreBackoff)
    -> std::invoke_result_t<Attempt&> {
  for (;;) {
    auto result = co_await attempt();
    if (result || !is_transient_io_error(result.error())) co_return result;
    if (!co_await base::wait_backoff(state)) co_return result;
  }
}

// Deletes a file, a symbolic link (itself) or a directory tree; a path that is
// already gone counts as deleted. Clears the read-only bit of the path itself once
// when the first attempt fails.
base::Task<io::IoResult<void>> force_remove_path(std::filesystem::path path);

}  // namespace murv::storage
