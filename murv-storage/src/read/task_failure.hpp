#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-storage/src/read/read_error.hpp"

namespace murv::storage {

// Why a task of the read path produced no result, as the cause of an Internal error.
struct TaskEndedWithoutResult {
  std::string text;
  void write_message(std::string& out) const { out += text; }
  void write_debug(error_set::DebugWriter& w) const;
};

TaskEndedWithoutResult describe_join_error(const base::JoinError& error);

// The Internal error of a task that was cancelled or failed abnormally, with `context` naming
// the task ("task failure", "load task join", "stream queue join", "write task").
ReadError join_failure_error(const base::JoinError& error, std::string_view context,
                             std::source_location where = std::source_location::current());

}  // namespace murv::storage
