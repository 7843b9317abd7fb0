#include <gtest/gtest.h>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

using Small = es::ErrorSet<es::NotFound, es::InvalidArguments>;

es::Traced<es::NotFound> branch_not_found_at_line_10() {
  return {es::NotFound{}, es::Trace::starting_at(es::Location{"murv\\src\\branch", 10, 5, {}})};
}

const char* kTracedNormal =
    R"(Traced { inner: NotFound, trace: Trace { locations: [Location { file: "murv\\src\\branch", line: 10, column: 5, context: None }], overflow: false } })";

const char* kTracedPretty = R"(Traced {
    inner: NotFound,
    trace: Trace {
        locations: [
            Location {
                file: "murv\\src\\branch",
                line: 10,
                column: 5,
                context: None,
            },
        ],
        overflow: false,
    },
})";

const char* kSetPretty = R"(NotFound(
    Traced {
        inner: NotFound,
        trace: Trace {
            locations: [
                Location {
                    file: "murv\\src\\branch",
                    line: 10,
                    column: 5,
                    context: None,
                },
            ],
            overflow: false,
        },
    },
))";

}  // namespace

TEST(DebugText, TracedInBothLayouts) {
  auto traced = branch_not_found_at_line_10();
  EXPECT_EQ(es::debug_text(traced), kTracedNormal);
  EXPECT_EQ(es::debug_text(traced, true), kTracedPretty);
}

TEST(DebugText, ErrorSetWrapsTheTracedInATupleNamedAfterTheVariant) {
  Small error(branch_not_found_at_line_10());
  EXPECT_EQ(error.debug_text(), std::string("NotFound(") + kTracedNormal + ")");
  EXPECT_EQ(error.debug_text(true), kSetPretty);
  EXPECT_EQ(fmt::format("{:#?}", error), kSetPretty);
}

TEST(DebugText, LocationContextIsSomeWithTheQuotedMessage) {
  es::Location with{"a", 1, 2, es::SharedText::copy_of("abc")};
  EXPECT_EQ(es::debug_text(with), R"(Location { file: "a", line: 1, column: 2, context: Some("abc") })");
  EXPECT_EQ(es::debug_text(with, true),
            "Location {\n    file: \"a\",\n    line: 1,\n    column: 2,\n    context: Some(\n        \"abc\",\n    ),\n}");
  es::Location line_break{"a", 1, 2, es::SharedText::copy_of("x\ny")};
  EXPECT_EQ(es::debug_text(line_break), R"(Location { file: "a", line: 1, column: 2, context: Some("x\ny") })");
}

TEST(DebugText, QuotedTextEscapes) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain 'single' quotes", R"("plain 'single' quotes")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82\""},
      {"e\xcc\x81", R"("e\u{301}")"},               // combining acute extends a grapheme
      {"a\xc2\xa0" "b", R"("a\u{a0}b")"},           // no-break space is a separator
      {"z\xe2\x80\x8bw", R"("z\u{200b}w")"},        // zero-width space is a format character
      {"\xc2\x85", R"("\u{85}")"},                   // C1 control
      {"\xee\x80\x80", R"("\u{e000}")"},             // private use
      {"bad\xff", R"("bad\xff")"},                   // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(es::quoted_text(c.text), c.quoted);
  }
}

TEST(DebugText, OverflowedTraceShowsTheFlag) {
  Small error = es::make_error<Small>(es::NotFound{});
  const std::uint32_t created = error.trace().locations[0].line;
  for (std::uint32_t i = 0; i < 16; ++i) error.push_trace_frame(es::Location{"f", 1000 + i, 0, {}});
  const std::string text = error.debug_text();
  EXPECT_NE(text.find("overflow: true"), std::string::npos);
  EXPECT_EQ(text.find(fmt::format("line: {},", created)), std::string::npos) << "the creating position is gone";
  EXPECT_NE(text.find("line: 1015,"), std::string::npos);
}

TEST(DebugText, InternalNestsTheCausesDebugTextOneLevelDeeper) {
  // The cause is a whole other set.
  Small inner(branch_not_found_at_line_10());
  es::InternalError outer(es::Traced<es::Internal>{es::Internal{es::make_cause(std::move(inner))},
                                                   es::Trace::starting_at(es::Location{"o", 1, 1, {}})});
  const std::string normal = outer.debug_text();
  EXPECT_EQ(normal, std::string("Internal(Traced { inner: Internal { source: NotFound(") + kTracedNormal +
                        ") }, trace: Trace { locations: [Location { file: \"o\", line: 1, column: 1, context: None }], "
                        "overflow: false } })");

  // Pretty: the nested set's lines are indented three levels (12 spaces).
  std::string nested;
  for (char c : std::string(kSetPretty)) {
    nested.push_back(c);
    if (c == '\n') nested.append(12, ' ');
  }
  const std::string expected_pretty = std::string("Internal(\n    Traced {\n        inner: Internal {\n            source: ") +
                                      nested +
                                      ",\n        },\n        trace: Trace {\n            locations: [\n"
                                      "                Location {\n                    file: \"o\",\n"
                                      "                    line: 1,\n                    column: 1,\n"
                                      "                    context: None,\n                },\n            ],\n"
                                      "            overflow: false,\n        },\n    },\n)";
  EXPECT_EQ(outer.debug_text(true), expected_pretty);
}

TEST(DebugText, StringErrorIsATupleWithTheQuotedText) {
  EXPECT_EQ(es::debug_text(es::StringError{"say \"hi\"\nnow"}), R"(StringError("say \"hi\"\nnow"))");
  EXPECT_EQ(es::debug_text(es::StringError{""}), R"(StringError(""))");
  EXPECT_EQ(es::debug_text(es::StringError{"x"}, true), "StringError(\n    \"x\",\n)");
  EXPECT_EQ(es::message_text(es::StringError{"{} as is"}), "{} as is");
}

TEST(DebugText, InternalRecordInBothLayouts) {
  es::Internal internal{es::shared_error_from_str("boom")};
  EXPECT_EQ(es::debug_text(internal), R"(Internal { source: StringError("boom") })");
  EXPECT_EQ(es::debug_text(internal, true),
            "Internal {\n    source: StringError(\n        \"boom\",\n    ),\n}");
}
