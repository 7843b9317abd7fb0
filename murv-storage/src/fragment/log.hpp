#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace murv::storage {

// Log records of the storage layer. They go to the process's logging once it is set up; until
// then a hook (tests install one) receives them.
enum class LogLevel { Debug = 2, Info = 3, Warn = 4, Error = 5 };

using LogHook = void (*)(LogLevel level, std::string_view target, std::string_view message);
void set_log_hook(LogHook hook);
void emit_log(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit_log(LogLevel::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit_log(LogLevel::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace murv::storage
