#include "murv-base/src/log/log_line.hpp"

#include <fmt/format.h>

namespace murv::base {

std::string format_utc_millis(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(when);
  auto day = floor<days>(ms);
  year_month_day ymd(day);
  hh_mm_ss time(ms - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view correlation_id,
                            LogLevel level, std::string_view target, std::string_view message) {
  return fmt::format("[{}] [{}] [{}] [{}] {}", format_utc_millis(when),
                     correlation_id.empty() ? std::string_view("-") : correlation_id,
                     log_level_name(level), target, message);
}

}  // namespace murv::base
