#pragma once

// The daily log file shared by every murv process of a user: "<prefix>.log" is appended to,
// and at the first write after local midnight it is renamed to "<prefix>.log.<YYYY-MM-DD>"
// under the folder's "lock" file, keeping at most max_files such dated files.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "murv-base/src/platform/io_error.hpp"
#include "murv-base/src/platform/unique_fd.hpp"

namespace date {
class time_zone;
}

namespace murv::base {

// Where the log file takes its time and its local calendar from.
struct LogClock {
  std::function<std::chrono::system_clock::time_point()> now;
  const date::time_zone* zone = nullptr;  // the local zone; null means UTC

  // The precise system time and the machine's zone (UTC when the zone cannot be found).
  static LogClock system();
};

struct LogFile {
  platform::UniqueFd file;        // none after a rotation that could not reopen it
  std::filesystem::path folder;   // as given, not made absolute
  std::filesystem::path path;     // folder / "<prefix>.log"
  std::string prefix;
  std::string date;               // YYYY-MM-DD, the local day whose records the open file holds
  std::uint64_t max_files = 0;    // dated files left after a rotation
  std::int64_t next_rotation = 0; // seconds since the Unix epoch
  LogClock clock;
};

// Creates the folder, renames a current file left over from an earlier day to that day's
// name, and opens the current file.
std::expected<LogFile, IoError> make_log_file(std::filesystem::path folder, std::string prefix,
                                              std::uint64_t max_files, LogClock clock);

// Opens the current file for appending and moves date and next_rotation on.
std::expected<void, IoError> open_log_file(LogFile& log);

// Renames the current file to its day's name and prunes old days (only the first process to
// get there does), then reopens the current file. Blocks this thread on the folder's lock.
std::expected<void, IoError> rotate_log_file(LogFile& log);

// Writes all bytes, rotating first when the next local midnight has passed.
std::expected<void, IoError> write_log_bytes(LogFile& log, std::string_view bytes);

// The instant of the next local midnight; 01:00 when midnight is skipped by a clock change,
// the earlier instant when it occurs twice.
std::int64_t next_local_midnight(const LogClock& clock);

// Today's local date, YYYY-MM-DD.
std::string current_log_date(const LogClock& clock);

// The local date of an instant, YYYY-MM-DD.
std::string local_date_of(const LogClock& clock, std::chrono::system_clock::time_point when);

}  // namespace murv::base
