#pragma once

// The process-wide log facade. Statements are filtered by the minimum level before their
// message is formatted; records that pass go to the one installed hook, or vanish when none is.
//
//   MURV_LOG_WARN("murv_base::fs::lock", "Still waiting for lock \"{}\"", path);

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace murv::base {

// A higher number is more severe; the numbers are part of the event records.
enum class LogLevel : std::uint32_t { None = 0, Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// "None", "Trace", "Debug", "Info", "Warn", "Error".
std::string_view log_level_name(LogLevel level);

// Receives every record that passes the minimum level, on the thread that made it.
using LogHook = void (*)(LogLevel level, std::string_view target, std::string_view message);

// Replaces any earlier hook.
void set_log_hook(LogHook hook);

// Set once during start-up; 0 (no filtering) until then.
void set_min_log_level(LogLevel level);

namespace detail {
extern std::atomic<std::uint32_t> min_log_level;
void emit_log_record(LogLevel level, std::string_view target, const std::string& message);
}  // namespace detail

// True when a record of this level passes the minimum level.
inline bool log_enabled(LogLevel level) {
  return static_cast<std::uint32_t>(level) >= detail::min_log_level.load(std::memory_order_relaxed);
}

template <typename... Args>
void log_record(LogLevel level, std::string_view target, fmt::format_string<Args...> format,
                Args&&... args) {
  if (!log_enabled(level)) return;
  detail::emit_log_record(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace murv::base

// The macros skip evaluating the arguments, too, when the level is filtered out.
#define MURV_LOG(level, target, ...)                                                             \
  do {                                                                                           \
    if (::murv::base::log_enabled(level))                                                        \
      ::murv::base::detail::emit_log_record(level, target, ::fmt::format(__VA_ARGS__));          \
  } while (0)
#define MURV_LOG_TRACE(target, ...) MURV_LOG(::murv::base::LogLevel::Trace, target, __VA_ARGS__)
#define MURV_LOG_DEBUG(target, ...) MURV_LOG(::murv::base::LogLevel::Debug, target, __VA_ARGS__)
#define MURV_LOG_INFO(target, ...) MURV_LOG(::murv::base::LogLevel::Info, target, __VA_ARGS__)
#define MURV_LOG_WARN(target, ...) MURV_LOG(::murv::base::LogLevel::Warn, target, __VA_ARGS__)
#define MURV_LOG_ERROR(target, ...) MURV_LOG(::murv::base::LogLevel::Error, target, __VA_ARGS__)
