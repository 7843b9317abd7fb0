#include "murv-storage/src/read/task_failure.hpp"

#include <exception>

#include <fmt/format.h>

namespace murv::storage {

void TaskEndedWithoutResult::write_debug(error_set::DebugWriter& w) const { w.write(text); }

TaskEndedWithoutResult describe_join_error(const base::JoinError& error) {
  if (!error.exception) return {"task failed"};
  if (error.cancelled()) return {"task was cancelled"};
  try {
    std::rethrow_exception(error.exception);
  } catch (const std::exception& e) {
    return {fmt::format("task failed: {}", e.what())};
  } catch (...) {
    return {"task failed"};
  }
}

ReadError join_failure_error(const base::JoinError& error, std::string_view context, std::source_location where) {
  return error_set::wrap_error_with_message<ReadError>(describe_join_error(error), context, where);
}

}  // namespace murv::storage
