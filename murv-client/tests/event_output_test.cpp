#include <gtest/gtest.h>

#include <string>

#include "murv-client/src/frame/event_output.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-revision/src/interface/envelope/record_event.hpp"

namespace murv::client {
namespace {

namespace ri = revision::interface;

revision::MurvEvent maintenance(std::string_view message) {
  ri::Owned<ri::MurvMaintenanceEventData> data;
  data->message = ri::detail::make_text(message);
  return ri::record_event(6, std::move(data));
}

revision::MurvEvent progress(std::uint32_t unused) {
  ri::Owned<ri::MurvProgressEventData> data;
  data->unused = unused;
  return ri::record_event(0, std::move(data));
}

revision::MurvEvent success() {
  ri::Owned<ri::MurvCompleteEventData> data;
  return ri::record_event(revision::kCompleteEventKind, std::move(data));
}

TEST(EventOutputTest, EventsPrintAsOneCompactLineEach) {
  struct Case {
    const char* name;
    revision::MurvEvent event;
    std::string line;
  };
  Case cases[] = {
      {"empty record", progress(0), "{\"tagName\":\"progress\",\"data\":{\"unused\":0}}\n"},
      {"outcome of a success", success(),
       "{\"tagName\":\"complete\",\"data\":{\"status\":0,\"error\":{\"errorCode\":0,\"message\":\"\","
       "\"traceLocations\":[]}}}\n"},
      {"escapes", maintenance("a\"b\\c\nd\x01" "e\x7f"),
       "{\"tagName\":\"maintenance\",\"data\":{\"message\":\"a\\\"b\\\\c\\nd\\u0001e\x7f\"}}\n"},
  };
  for (auto& c : cases) {
    auto line = json_event_line(c.event);
    ASSERT_TRUE(line.has_value()) << c.name << ": " << line.error();
    EXPECT_EQ(*line, c.line) << c.name;
  }
}

TEST(EventOutputTest, UnwritableEventsGiveTheirReasonInsteadOfALine) {
  struct Case {
    const char* name;
    revision::MurvEvent event;
    std::string reason;
  };
  Case cases[] = {
      {"invalid utf-8", maintenance("abcde\xff"), "invalid utf-8 sequence of 1 bytes from index 5"},
      {"data without record form", revision::MurvEvent{.kind = 6, .body = 1}, "event of kind 6 has no JSON form"},
  };
  for (auto& c : cases) {
    auto line = json_event_line(c.event);
    ASSERT_FALSE(line.has_value()) << c.name;
    EXPECT_EQ(line.error(), c.reason) << c.name;
  }
}

TEST(EventOutputTest, ALeftOutLineMarksTheCommandAsFailed) {
  // A reader of the lines must not take a partial result for a whole one.
  print_json_event(maintenance("abcde\xff"));
  EXPECT_TRUE(json_line_dropped());
}

}  // namespace
}  // namespace murv::client
