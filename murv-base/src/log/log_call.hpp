#pragma once

// What the log hook needs from the running API call. The call frame, which owns the call's
// context, registers a function that finds the running call; this layer knows nothing else of it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "murv-base/src/log/log.hpp"

namespace murv::base {

// A record made during a call, as its caller receives it.
struct LogEventData {
  LogLevel level = LogLevel::None;
  std::uint32_t category = 0;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch, UTC
  std::string location;        // the record's target
  std::string message;
};

class LogCall {
 public:
  virtual ~LogCall() = default;
  virtual std::string_view correlation_id() const = 0;
  // Hands the event to the call's caller without waiting; dropped when the caller is gone.
  virtual void send_log_event(LogEventData event) = 0;
};

// Returns the call running on this thread or task, or null outside every call.
using CurrentLogCallFn = std::shared_ptr<LogCall> (*)();

// Registered once by the call frame at start-up; until then no record belongs to a call.
void set_current_log_call_source(CurrentLogCallFn source);

// The running call, or null.
std::shared_ptr<LogCall> current_log_call();

}  // namespace murv::base
