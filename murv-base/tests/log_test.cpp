#include "murv-base/src/log/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murv::base {
namespace {

struct Record {
  LogLevel level;
  std::string target;
  std::string message;
  bool operator==(const Record&) const = default;
};

std::vector<Record> first_hook_records;
std::vector<Record> second_hook_records;
int format_calls = 0;

void first_hook(LogLevel level, std::string_view target, std::string_view message) {
  first_hook_records.push_back({level, std::string(target), std::string(message)});
}
void second_hook(LogLevel level, std::string_view target, std::string_view message) {
  second_hook_records.push_back({level, std::string(target), std::string(message)});
}

// Counts how often a statement formats its message.
struct Counted {};

class LogFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_hook_records.clear();
    second_hook_records.clear();
    format_calls = 0;
  }
  void TearDown() override {
    set_log_hook(nullptr);
    set_min_log_level(LogLevel::None);
  }
};

}  // namespace
}  // namespace murv::base

template <>
struct fmt::formatter<murv::base::Counted> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(murv::base::Counted, fmt::format_context& ctx) const {
    ++murv::base::format_calls;
    return fmt::format_to(ctx.out(), "counted");
  }
};

namespace murv::base {
namespace {

TEST_F(LogFacadeTest, WithoutHookRecordsAreFormattedAndVanish) {
  MURV_LOG_TRACE("murv_base::runtime", "{}", Counted{});
  log_record(LogLevel::Error, "murv_base::runtime", "{}", Counted{});
  EXPECT_EQ(format_calls, 2);
}

TEST_F(LogFacadeTest, MinimumLevelFiltersBeforeFormatting) {
  set_log_hook(&first_hook);
  set_min_log_level(LogLevel::Debug);
  int evaluated = 0;
  auto argument = [&] {
    ++evaluated;
    return Counted{};
  };
  MURV_LOG_TRACE("murv_base::runtime", "{}", argument());
  log_record(LogLevel::Trace, "murv_base::runtime", "{}", Counted{});
  EXPECT_EQ(format_calls, 0);
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(first_hook_records.empty());

  MURV_LOG_DEBUG("murv_base::runtime", "{} {}", argument(), 7);
  log_record(LogLevel::Error, "murv_revision::branch::merge", "failed: {}", "x");
  std::vector<Record> expected{{LogLevel::Debug, "murv_base::runtime", "counted 7"},
                               {LogLevel::Error, "murv_revision::branch::merge", "failed: x"}};
  EXPECT_EQ(first_hook_records, expected);
}

TEST_F(LogFacadeTest, EveryLevelPassesAThresholdAtOrBelowIt) {
  const LogLevel levels[] = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error};
  for (LogLevel threshold : levels) {
    set_min_log_level(threshold);
    for (LogLevel level : levels) {
      EXPECT_EQ(log_enabled(level), level >= threshold)
          << log_level_name(level) << " against " << log_level_name(threshold);
    }
  }
}

TEST_F(LogFacadeTest, SecondHookReplacesTheFirst) {
  set_log_hook(&first_hook);
  MURV_LOG_INFO("t", "one");
  set_log_hook(&second_hook);
  MURV_LOG_WARN("t", "two");
  EXPECT_EQ(first_hook_records, (std::vector<Record>{{LogLevel::Info, "t", "one"}}));
  EXPECT_EQ(second_hook_records, (std::vector<Record>{{LogLevel::Warn, "t", "two"}}));
}

TEST_F(LogFacadeTest, LevelNames) {
  struct Case {
    LogLevel level;
    std::string_view name;
  };
  const Case cases[] = {{LogLevel::None, "None"}, {LogLevel::Trace, "Trace"}, {LogLevel::Debug, "Debug"},
                        {LogLevel::Info, "Info"}, {LogLevel::Warn, "Warn"},   {LogLevel::Error, "Error"}};
  for (const auto& c : cases) {
    EXPECT_EQ(log_level_name(c.level), c.name);
    EXPECT_EQ(static_cast<std::uint32_t>(c.level), static_cast<std::uint32_t>(&c - cases));
  }
}

}  // namespace
}  // namespace murv::base
