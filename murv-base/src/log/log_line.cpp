#include "murv-base/src/log/log_line.hpp"

namespace murv::base {

namespace {

// Writes `value` as exactly `width` decimal digits, ending before `end`.
void put_digits(char* end, unsigned value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// Written digit by digit: this runs for every log line on the caller's thread.
std::string format_utc_millis(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(when);
  auto day = floor<days>(ms);
  year_month_day ymd(day);
  auto in_day = static_cast<unsigned>((ms - day).count());
  std::string text = "0000-00-00T00:00:00.000Z";
  char* p = text.data();
  put_digits(p + 4, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
  put_digits(p + 7, static_cast<unsigned>(ymd.month()), 2);
  put_digits(p + 10, static_cast<unsigned>(ymd.day()), 2);
  put_digits(p + 13, in_day / 3'600'000, 2);
  put_digits(p + 16, in_day / 60'000 % 60, 2);
  put_digits(p + 19, in_day / 1'000 % 60, 2);
  put_digits(p + 23, in_day % 1'000, 3);
  return text;
}

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view correlation_id,
                            LogLevel level, std::string_view target, std::string_view message) {
  std::string_view id = correlation_id.empty() ? std::string_view("-") : correlation_id;
  std::string_view name = log_level_name(level);
  std::string line;
  line.reserve(36 + id.size() + name.size() + target.size() + message.size());
  line += '[';
  line += format_utc_millis(when);
  line += "] [";
  line += id;
  line += "] [";
  line += name;
  line += "] [";
  line += target;
  line += "] ";
  line += message;
  return line;
}

}  // namespace murv::base
