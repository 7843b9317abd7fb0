#include "murv-base/src/log/log_line.hpp"

#include <gtest/gtest.h>

namespace murv::base {
namespace {

using namespace std::chrono;

system_clock::time_point at(sys_days day, nanoseconds since_midnight) {
  return system_clock::time_point(duration_cast<system_clock::duration>(day.time_since_epoch() + since_midnight));
}

TEST(LogLineTest, UtcTimeWithTruncatedMilliseconds) {
  struct Case {
    system_clock::time_point when;
    std::string_view text;
  };
  const Case cases[] = {
      {at(2025y / 1 / 31, 8h + 15min + 2s + 4ms), "2025-01-31T08:15:02.004Z"},
      {at(2025y / 1 / 31, 23h + 59min + 58s + 123'999'999ns), "2025-01-31T23:59:58.123Z"},
      {at(1970y / 1 / 1, 0s), "1970-01-01T00:00:00.000Z"},
      {at(2024y / 2 / 29, 12h + 999ms), "2024-02-29T12:00:00.999Z"},
      {at(2099y / 12 / 31, 23h + 59min + 59s + 999ms), "2099-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_millis(c.when), c.text);
}

TEST(LogLineTest, FieldsInOrder) {
  auto when = at(2025y / 1 / 31, 8h + 15min + 2s + 4ms);
  struct Case {
    std::string_view correlation_id;
    LogLevel level;
    std::string_view target;
    std::string_view message;
    std::string_view line;
  };
  const Case cases[] = {
      {"", LogLevel::Info, "murv_base::runtime", "message text",
       "[2025-01-31T08:15:02.004Z] [-] [Info] [murv_base::runtime] message text"},
      {"", LogLevel::Debug, "murv_base::runtime", "x", "[2025-01-31T08:15:02.004Z] [-] [Debug] [murv_base::runtime] x"},
      {"0f8e4b0c-1d2a-4c51-9a57-3f2e0b6d7c11", LogLevel::Warn, "murv_base::fs::lock", "held",
       "[2025-01-31T08:15:02.004Z] [0f8e4b0c-1d2a-4c51-9a57-3f2e0b6d7c11] [Warn] [murv_base::fs::lock] held"},
      {"", LogLevel::Error, "t", "two\nlines {}", "[2025-01-31T08:15:02.004Z] [-] [Error] [t] two\nlines {}"},
      {"", LogLevel::Trace, "", "", "[2025-01-31T08:15:02.004Z] [-] [Trace] [] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(when, c.correlation_id, c.level, c.target, c.message), c.line);
  }
}

}  // namespace
}  // namespace murv::base
