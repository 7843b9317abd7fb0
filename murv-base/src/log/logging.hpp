#pragma once

// Process logging set-up: the record hook that writes log files and forwards records to the
// running call's caller, and the settings the command line reads back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "murv-base/src/log/log.hpp"

namespace murv::base {

struct LogSettings {
  bool log_to_file = false;
  std::string_view file_path;    // the log folder; empty: default_log_folder()
  std::string_view file_prefix;  // empty: "murv"
  std::uint32_t level = 0;       // what the console shows of forwarded records; 0: Info
  std::uint32_t max_files = 0;   // dated files kept after a rotation; 0: 8
};

// Installs the hook and sets the minimum level to Debug, then (when log_to_file is set) opens
// the log file and starts the "log-writer" thread. Returns 0, or the code of the error kind:
// 3 (invalid arguments: a text that is not UTF-8, a prefix with a path separator) or
// 82 (file not found: the folder or the file cannot be set up).
std::uint32_t init_logging(const LogSettings& settings);

// The hook init_logging installs.
void write_log_record(LogLevel level, std::string_view target, std::string_view message);

// The settings of the last init_logging that got past its checks with log_to_file set.
struct LoggingSettings {
  bool log_to_file = false;
  std::optional<std::string> file_path;
  std::optional<std::string> file_prefix;
  std::uint32_t level = 0;
  std::uint32_t max_files = 0;
};

// None until init_logging has written them.
std::optional<LoggingSettings> logging_settings();

// "logs" below the per-user local data folder, or the empty text (the working folder) when
// there is none or it is not UTF-8.
std::string default_log_folder();

}  // namespace murv::base
