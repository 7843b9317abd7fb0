// A spawned task of a store operation that ended without a result (it was
// cancelled or threw) becomes an Internal error holding that failure.
#pragma once

#include <source_location>
#include <string>

#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-error-set/src/error_set.hpp"

namespace murv::storage {

struct TaskFailure {
  bool cancelled = false;
  void write_message(std::string& out) const { out += cancelled ? "task was cancelled" : "task failed"; }
  void write_debug(error_set::DebugWriter& w) const { w.write(cancelled ? "TaskCancelled" : "TaskPanicked"); }
};

// Internal with the failure as its cause and the context "Task failed".
template <class S>
S task_failed_error(const base::JoinError& error, std::string_view context = "Task failed",
                    std::source_location where = std::source_location::current()) {
  return error_set::wrap_error_with_message<S>(TaskFailure{error.cancelled()}, context, where);
}

}  // namespace murv::storage
