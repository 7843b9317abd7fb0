#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

using Small = es::ErrorSet<es::NotFound, es::InvalidArguments>;
using WithSlowDown = es::ErrorSet<es::SlowDown, es::NotFound>;
using Unrelated = es::ErrorSet<es::Divergent>;

// Counts how often it is formatted.
struct Counted {
  int* count;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
  auto format(const Counted& c, fmt::format_context& ctx) const {
    ++*c.count;
    return fmt::formatter<int>::format(*c.count, ctx);
  }
};

namespace {

es::Result<int, Small> small_result(int mode) {
  switch (mode) {
    case 0: return 5;
    case 1: return es::fail(es::NotFound{});
    case 2: return es::fail(es::InvalidArguments{"bad"});
    default: return es::fail_text("broken");
  }
}

es::Result<void, Small> void_result(bool ok) {
  if (ok) return {};
  return es::fail(es::NotFound{});
}

es::Result<int, WithSlowDown> slow_result(int mode) {
  if (mode == 0) return 1;
  if (mode == 1) return es::fail(es::SlowDown{});
  if (mode == 2) return es::fail(es::NotFound{});
  return es::fail_text("io trouble");
}

// Uses MURV_TRY into a set that lacks InvalidArguments.
constexpr std::uint32_t kTryLine = __LINE__ + 2;
es::Result<int, WithSlowDown> try_caller(int mode, int* formatted) {
  int v = MURV_TRY(small_result(mode), "reading {}", Counted{formatted});
  MURV_TRY(void_result(true), "touching");
  return v * 2;
}

es::Result<int, Small> try_foreign(int err) {
  std::expected<int, es::OsError> r = err == 0 ? std::expected<int, es::OsError>(3)
                                               : std::unexpected(es::OsError::from_errno(err));
  return MURV_TRY(std::move(r), "opening the store");
}

}  // namespace

TEST(Forward, SuccessPassesUnchangedWithoutFormatting) {
  int formatted = 0;
  auto r = try_caller(0, &formatted);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 10);
  EXPECT_EQ(formatted, 0);

  auto plain = es::forward<Unrelated>(small_result(0), es::context_fmt("n={}", Counted{&formatted}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, 5);
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE((es::forward<Unrelated>(void_result(true), "ctx")));
}

TEST(Forward, KindTheCallerHasKeepsItsKindAndGainsOneFrame) {
  int formatted = 0;
  auto r = try_caller(1, &formatted);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().holds<es::NotFound>());
  EXPECT_EQ(formatted, 1) << "formatted once, on failure";
  const auto& frames = r.error().trace().locations;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[0].context.has_value());
  EXPECT_EQ(frames[1].context.view(), "reading 1");
  EXPECT_EQ(frames[1].line, kTryLine);
  EXPECT_EQ(frames[1].file, "murv-error-set/tests/forward_test.cpp");
}

TEST(Forward, KindTheCallerLacksBecomesInternalShowingTheKindsMessage) {
  int formatted = 0;
  auto r = try_caller(2, &formatted);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is_internal());
  EXPECT_EQ(r.error().message(), "reading 1: invalid arguments: bad");
  EXPECT_EQ(r.error().trace().locations.size(), 2u);
  const auto* cause = es::boxed_as<es::InvalidArguments>(r.error().cause());
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->reason, "bad");
}

TEST(Forward, InternalKeepsTheVerySameCauseThroughManySteps) {
  Small start = es::internal_error_from_text<Small>("root cause");
  es::Cause watch = start.internal()->source;
  const long count = watch.use_count();
  es::Result<int, Small> r = std::unexpected(std::move(start));
  auto a = es::forward<es::StoreError>(std::move(r), "one");
  auto b = es::forward<es::StageError>(std::move(a), "two");
  auto c = es::forward<es::InternalError>(std::move(b), "three");
  auto d = es::forward<Small>(std::move(c), "four");
  ASSERT_FALSE(d);
  ASSERT_TRUE(d.error().is_internal());
  EXPECT_EQ(d.error().internal()->source.get(), watch.get());
  EXPECT_EQ(watch.use_count(), count);
  EXPECT_EQ(d.error().trace().locations.size(), 5u);
  EXPECT_EQ(d.error().message(), "four: root cause");
}

TEST(Forward, KindThatBecameInternalStaysInternalInALaterSetWithTheKind) {
  es::Result<int, Small> r = std::unexpected(es::make_error<Small>(es::NotFound{}));
  auto lost = es::forward<Unrelated>(std::move(r), "through a set without NotFound");
  auto back = es::forward<es::BranchError>(std::move(lost), "into a set with NotFound");
  ASSERT_FALSE(back);
  EXPECT_TRUE(back.error().is_internal());
  EXPECT_EQ(back.error().message(), "into a set with NotFound: Not found");
}

TEST(Forward, SixteenFramesLoseTheOldestOnBothPaths) {
  Small error = es::make_error<Small>(es::NotFound{});
  for (std::uint32_t i = 0; i < 15; ++i) error.push_trace_frame(es::Location{"f", 100 + i, 0, {}});
  Small copy = error;
  auto kept = es::forward<es::BranchError>(es::Result<void, Small>(std::unexpected(std::move(error))), "new");
  auto internal = es::forward<Unrelated>(es::Result<void, Small>(std::unexpected(std::move(copy))), "new");
  for (const es::Trace* trace : {&kept.error().trace(), &internal.error().trace()}) {
    ASSERT_EQ(trace->locations.size(), 16u);
    EXPECT_TRUE(trace->overflow);
    EXPECT_EQ(trace->locations.front().line, 100u);
    EXPECT_EQ(trace->locations.back().context.view(), "new");
  }
  EXPECT_TRUE(kept.error().holds<es::NotFound>());
  EXPECT_TRUE(internal.error().is_internal());
}

TEST(Forward, EmptyContextIsPresent) {
  es::Result<int, Small> r = std::unexpected(es::internal_error_from_text<Small>("cause"));
  auto out = es::forward<Small>(std::move(r), "");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().trace().locations.back().context.has_value());
  EXPECT_EQ(out.error().message(), ": cause");
}

TEST(Forward, EachFailureGetsItsOwnContextText) {
  auto a = es::forward<Small>(small_result(1), "same");
  auto b = es::forward<Small>(small_result(1), "same");
  EXPECT_NE(a.error().trace().locations.back().context.block(), b.error().trace().locations.back().context.block());
}

TEST(Forward, ForeignErrorStartsAnInternalLikeWrapErrorWithMessage) {
  EXPECT_EQ(*try_foreign(0), 3);
  auto r = try_foreign(ENOENT);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_internal());
  EXPECT_EQ(r.error().message(), "opening the store: No such file or directory (os error 2)");
  ASSERT_EQ(r.error().trace().locations.size(), 1u);
  EXPECT_EQ(r.error().trace().locations[0].context.view(), "opening the store");
}

TEST(Forward, OptionalLookupTellsAbsentRecordsFromFailures) {
  struct Case {
    int mode;
    bool ok;
    bool present;
    bool slow_down;
  };
  const std::vector<Case> cases = {
      {0, true, true, false},    // found
      {2, true, false, false},   // NotFound: absent
      {1, false, false, true},   // SlowDown: forwarded so the caller backs off
      {3, false, false, false},  // anything else is forwarded, never read as absent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto r = es::forward_optional<es::BranchError>(slow_result(c.mode), "loading branch latest");
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->has_value(), c.present);
      continue;
    }
    EXPECT_EQ(r.error().holds<es::SlowDown>(), c.slow_down);
    EXPECT_EQ(r.error().trace().locations.back().context.view(), "loading branch latest");
  }
}

TEST(Forward, TracedFromErrorContinuesTheEarlierTrace) {
  es::RemoteError earlier = es::make_error<es::RemoteError>(es::Disconnected{});
  for (std::uint32_t i = 0; i < 15; ++i) earlier.push_trace_frame(es::Location{"f", i, 0, es::SharedText::copy_of("k")});
  es::SharedText shared = earlier.trace().locations.back().context;
  const std::uint32_t line = __LINE__ + 1;
  auto traced = es::traced_from_error(es::BranchAlreadyExists{"b"}, std::move(earlier), "failed to resolve");
  EXPECT_EQ(traced.inner.branch, "b");
  ASSERT_EQ(traced.trace.locations.size(), 16u);
  EXPECT_TRUE(traced.trace.overflow);
  EXPECT_EQ(traced.trace.locations.back().line, line);
  EXPECT_EQ(traced.trace.locations.back().context.view(), "failed to resolve");
  EXPECT_EQ(traced.trace.locations[14].context.block(), shared.block()) << "copied frames share their texts";
  EXPECT_EQ(shared.use_count(), 2u) << "the earlier error is released";
  es::BranchError placed(std::move(traced));
  EXPECT_EQ(placed.code(), 57);
}

TEST(Forward, MakeErrorAndFailRecordTheCaller) {
  const std::uint32_t line = __LINE__ + 1;
  auto made = es::make_error<es::BranchError>(es::BranchNotFound{"x"});
  EXPECT_EQ(made.trace().locations[0].line, line);
  es::Result<int, es::BranchError> failed = es::fail(es::Divergent{});
  EXPECT_EQ(failed.error().trace().locations[0].line, line + 2);
  es::BranchError direct = es::fail(es::NotFound{});
  EXPECT_TRUE(direct.holds<es::NotFound>());
  static_assert(!std::is_convertible_v<es::PendingError<es::Divergent>, es::StoreError>,
                "a kind can only be raised into a set that has it");
}

namespace {
es::Result<int, es::BranchError> try_without_context(int mode) { return MURV_TRY(small_result(mode)); }
}  // namespace

TEST(Forward, StepWithoutContextAddsABareFrame) {
  auto by_macro = try_without_context(1);
  auto by_call = es::add_error_context<es::BranchError>(small_result(3));
  for (const auto* error : {&by_macro.error(), &by_call.error()}) {
    ASSERT_EQ(error->trace().locations.size(), 2u);
    EXPECT_FALSE(error->trace().locations.back().context.has_value());
  }
  EXPECT_EQ(by_call.error().message(), "broken");
  EXPECT_EQ(*try_without_context(0), 5);
}

TEST(Forward, StepWithinOneSetKeepsTheVariantAndAppendsAFrame) {
  es::Result<int, es::BranchError> kind = es::fail(es::BranchNotFound{"dev"});
  auto kept = es::add_error_context<es::BranchError>(std::move(kind), "Invalid branch specifier");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().get_if<es::BranchNotFound>()->inner.branch, "dev");
  EXPECT_EQ(kept.error().trace().locations.size(), 2u);

  es::Result<int, es::BranchError> internal = es::fail_text("lost");
  const es::ErrorObject* cause = internal.error().cause();
  auto still = es::add_error_context<es::BranchError>(std::move(internal), "Nothing known about branch");
  EXPECT_EQ(still.error().cause(), cause);
  EXPECT_EQ(still.error().message(), "Nothing known about branch: lost");
}
