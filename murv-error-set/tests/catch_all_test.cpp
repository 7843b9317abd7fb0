#include <gtest/gtest.h>

#include <cerrno>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

using Small = es::ErrorSet<es::NotFound, es::InvalidArguments>;

es::Location frame(std::string_view context) { return es::Location{"f", 1, 1, es::SharedText::copy_of(context)}; }
es::Location bare_frame() { return es::Location{"f", 1, 1, {}}; }

}  // namespace

TEST(CatchAll, InternalFromTextReadsAsItsMessageWithOneFrameAtTheCaller) {
  const std::uint32_t line = __LINE__ + 1;
  Small error = es::internal_error_from_text<Small>("store is corrupt");
  ASSERT_TRUE(error.is_internal());
  EXPECT_EQ(error.code(), -1);
  EXPECT_EQ(error.message(), "store is corrupt");
  ASSERT_EQ(error.trace().locations.size(), 1u);
  EXPECT_EQ(error.trace().locations[0].line, line);
  EXPECT_EQ(error.trace().locations[0].file, "murv-error-set/tests/catch_all_test.cpp");
  EXPECT_FALSE(error.trace().locations[0].context.has_value());
  EXPECT_EQ(error.cause()->type_id(), es::type_id_of<es::StringError>());
  EXPECT_EQ(error.internal()->source.use_count(), 1);
}

TEST(CatchAll, NewInternalErrorTakesAnOwnedText) {
  Small error = es::new_internal_error<Small>(fmt::format("bad count {}", 3));
  EXPECT_EQ(error.message(), "bad count 3");
  EXPECT_EQ(error.debug_text().find("Internal(Traced { inner: Internal { source: StringError(\"bad count 3\") }"),
            0u);
}

TEST(CatchAll, WrappedOsErrorShowsTheMessageThenTheSystemText) {
  const std::uint32_t line = __LINE__ + 1;
  Small error = es::wrap_error_with_message<Small>(es::OsError::from_errno(ENOENT), "opening index");
  EXPECT_EQ(error.message(), "opening index: No such file or directory (os error 2)");
  ASSERT_EQ(error.trace().locations.size(), 1u);
  EXPECT_EQ(error.trace().locations[0].line, line);
  EXPECT_EQ(error.trace().locations[0].context.view(), "opening index");
  const auto* os = es::boxed_as<es::OsError>(error.cause());
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->code, ENOENT);
  EXPECT_EQ(es::debug_text(*os), R"(OsError { code: 2, message: "No such file or directory" })");
}

TEST(CatchAll, OsErrorLastReadsErrno) {
  errno = EACCES;
  EXPECT_EQ(es::OsError::last().code, EACCES);
  EXPECT_EQ(es::OsError::from_errno(EACCES).message(), "Permission denied (os error 13)");
}

TEST(CatchAll, WrappedResultPassesSuccessUntouched) {
  std::expected<std::string, es::OsError> ok = std::string("payload");
  auto r = es::wrap_result_with_message<Small>(std::move(ok), "reading");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "payload");

  std::expected<void, es::OsError> done;
  EXPECT_TRUE((es::wrap_result_with_message<Small>(std::move(done), "syncing")));

  std::expected<void, es::OsError> failed = std::unexpected(es::OsError{EIO});
  auto f = es::wrap_result_with_message<Small>(std::move(failed), "syncing");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "syncing: Input/output error (os error 5)");
}

TEST(CatchAll, WrappingAWholeSetKeepsItsTextsAndCause) {
  Small inner = es::make_error<Small>(es::NotFound{});
  using Other = es::ErrorSet<es::SlowDown>;
  Other outer = es::wrap_error_with_message<Other>(std::move(inner), "Unable to find file node");
  EXPECT_EQ(outer.message(), "Unable to find file node: Not found");
  EXPECT_EQ(outer.cause()->type_id(), es::type_id_of<Small>());
  EXPECT_EQ(outer.cause()->cause(), nullptr) << "a kind variant has no cause";

  Small inner_internal = es::internal_error_from_text<Small>("deep");
  Other outer2 = es::wrap_error_with_message<Other>(std::move(inner_internal), "outer");
  ASSERT_NE(outer2.cause()->cause(), nullptr);
  EXPECT_EQ(outer2.cause()->cause()->message(), "deep");
}

TEST(CatchAll, InternalMessageUsesTheNewestFrameThatHasAContext) {
  struct Case {
    std::vector<std::optional<std::string>> contexts;  // oldest first, after the creating frame
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "cause"},
      {{"a"}, "a: cause"},
      {{"a", std::nullopt}, "a: cause"},
      {{"a", "b", std::nullopt}, "b: cause"},
      {{std::nullopt, std::nullopt}, "cause"},
      {{"a", ""}, ": cause"},
  };
  for (const auto& c : cases) {
    Small error = es::internal_error_from_text<Small>("cause");
    for (const auto& ctx : c.contexts) error.push_trace_frame(ctx ? frame(*ctx) : bare_frame());
    EXPECT_EQ(error.message(), c.message);
  }
}

TEST(CatchAll, KindVariantsIgnoreTraceContextsInTheirMessage) {
  Small error = es::make_error<Small>(es::InvalidArguments{"x"});
  error.push_trace_frame(frame("while doing y"));
  EXPECT_EQ(error.message(), "invalid arguments: x");
  EXPECT_EQ(error.cause(), nullptr);
}

TEST(CatchAll, CopiesOfAnInternalShareOneCause) {
  Small error = es::internal_error_from_text<Small>("shared");
  {
    Small copy = error;
    EXPECT_EQ(copy.internal()->source.get(), error.internal()->source.get());
    EXPECT_EQ(error.internal()->source.use_count(), 2);
  }
  EXPECT_EQ(error.internal()->source.use_count(), 1);
}
