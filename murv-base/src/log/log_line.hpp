#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "murv-base/src/log/log.hpp"

namespace murv::base {

// YYYY-MM-DDTHH:MM:SS.mmmZ in UTC, milliseconds truncated.
std::string format_utc_millis(std::chrono::system_clock::time_point when);

// One log-file line without its line feed: "[time] [correlation id or -] [Level] [target] message".
// The message is kept as it is, line breaks included.
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view correlation_id,
                            LogLevel level, std::string_view target, std::string_view message);

}  // namespace murv::base
