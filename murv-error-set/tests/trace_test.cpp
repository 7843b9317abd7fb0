#include <gtest/gtest.h>

#include <thread>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

using Small = es::ErrorSet<es::NotFound, es::InvalidArguments>;

es::Location frame(std::uint32_t line, std::string_view context = "ctx") {
  return es::Location{"f.cpp", line, 1, es::SharedText::copy_of(context)};
}

std::vector<std::uint32_t> lines(const es::Trace& trace) {
  std::vector<std::uint32_t> out;
  for (const auto& l : trace.locations) out.push_back(l.line);
  return out;
}

}  // namespace

TEST(Trace, NewErrorHoldsOnlyTheCallersPositionWithoutContext) {
  const std::uint32_t line = __LINE__ + 1;
  auto traced = es::new_traced_error(es::InvalidArguments{"r"});
  ASSERT_EQ(traced.trace.locations.size(), 1u);
  const auto& first = traced.trace.locations[0];
  EXPECT_EQ(first.file, "murv-error-set/tests/trace_test.cpp");
  EXPECT_EQ(first.line, line);
  EXPECT_GT(first.column, 0u);
  EXPECT_FALSE(first.context.has_value());
  EXPECT_FALSE(traced.trace.overflow);
  EXPECT_GE(traced.trace.locations.capacity(), es::Trace::initial_room);
  EXPECT_EQ(traced.inner.reason, "r");
}

TEST(Trace, KeepsAtMostSixteenFramesDroppingTheOldest) {
  Small error = es::make_error<Small>(es::NotFound{});
  const std::uint32_t origin = error.trace().locations[0].line;
  const auto* first_buffer = error.trace().locations.data();
  for (std::uint32_t i = 1; i <= 7; ++i) error.push_trace_frame(frame(1000 + i));
  EXPECT_EQ(error.trace().locations.data(), first_buffer) << "the first eight frames share one allocation";

  for (std::uint32_t i = 8; i <= 15; ++i) error.push_trace_frame(frame(1000 + i));
  ASSERT_EQ(error.trace().locations.size(), 16u);
  EXPECT_EQ(error.trace().locations[0].line, origin);
  EXPECT_FALSE(error.trace().overflow);

  error.push_trace_frame(frame(1016));  // the 17th location
  ASSERT_EQ(error.trace().locations.size(), 16u);
  EXPECT_TRUE(error.trace().overflow);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 1; i <= 16; ++i) expected.push_back(1000 + i);
  EXPECT_EQ(lines(error.trace()), expected);

  for (std::uint32_t i = 17; i <= 40; ++i) error.push_trace_frame(frame(1000 + i));
  EXPECT_EQ(error.trace().locations.size(), 16u);
  EXPECT_EQ(error.trace().locations.front().line, 1025u);
  EXPECT_EQ(error.trace().locations.back().line, 1040u);
  EXPECT_TRUE(error.trace().overflow);
  EXPECT_LE(error.trace().locations.capacity(), 16u) << "grows once, from 8 to 16";
}

TEST(Trace, DroppingTheOldestFrameReleasesItsContextText) {
  es::Trace trace = es::Trace::fresh();
  es::SharedText kept = es::SharedText::copy_of("oldest");
  push_location(trace, es::Location{"f", 1, 1, kept});
  EXPECT_EQ(kept.use_count(), 2u);
  for (std::uint32_t i = 2; i <= 16; ++i) push_location(trace, frame(i));
  EXPECT_EQ(kept.use_count(), 2u);
  push_location(trace, frame(17));
  EXPECT_EQ(kept.use_count(), 1u);
}

TEST(Trace, FramesThatDifferOnlyInContextAreAllKept) {
  es::Trace trace = es::Trace::fresh();
  push_location(trace, frame(5, "a"));
  push_location(trace, frame(5, "a"));
  push_location(trace, frame(5, "b"));
  ASSERT_EQ(trace.locations.size(), 3u);
  EXPECT_EQ(trace.locations[1].context.view(), "a");
  EXPECT_EQ(trace.locations[2].context.view(), "b");
}

TEST(SharedText, CopiesTheBytesAndSharesBetweenCopies) {
  std::string source = "context";
  es::SharedText text = es::SharedText::copy_of(source);
  source[0] = 'X';
  EXPECT_EQ(text.view(), "context");
  {
    es::SharedText copy = text;
    EXPECT_EQ(copy.block(), text.block());
    EXPECT_EQ(text.use_count(), 2u);
  }
  EXPECT_EQ(text.use_count(), 1u);

  es::SharedText empty = es::SharedText::copy_of("");
  EXPECT_TRUE(empty.has_value());
  EXPECT_EQ(empty.view(), "");
  EXPECT_FALSE(es::SharedText().has_value());
}

TEST(SharedText, ReferenceCountIsSafeAcrossThreads) {
  es::SharedText text = es::SharedText::copy_of("shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([text] {
      for (int i = 0; i < 10000; ++i) {
        es::SharedText copy = text;
        (void)copy;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(text.use_count(), 1u);
}
