#include <gtest/gtest.h>

#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv/src/frame/error_detail.hpp"

namespace murv::api {
namespace {

namespace es = error_set;
using revision::interface::detail::text_view;

// Two sets that hold the same kinds in different orders: codes follow the kind, not the position.
using SetA = es::ErrorSet<es::SetName<struct DetailSetA>, es::RepositoryNotFound, es::NotSupported, es::InvalidNodeHierarchy>;
using SetB = es::ErrorSet<es::SetName<struct DetailSetB>, es::InvalidNodeHierarchy, es::NotSupported, es::RepositoryNotFound>;

template <class S>
std::string json_of(const S& error) {
  auto detail = error_detail(error);
  std::string out;
  revision::json::Writer w(out);
  EXPECT_TRUE(revision::interface::write_json(detail.get(), w).has_value());
  return out;
}

TEST(ErrorDetailTest, SuccessHasCodeZeroAndNothingElse) {
  auto detail = success_detail();
  EXPECT_EQ(detail->errorCode, 0);
  EXPECT_EQ(detail->message.ptr, nullptr);
  EXPECT_EQ(detail->traceLocations.len, 0u);
  std::string out;
  revision::json::Writer w(out);
  ASSERT_TRUE(revision::interface::write_json(detail.get(), w).has_value());
  EXPECT_EQ(out, R"({"errorCode":0,"message":"","traceLocations":[]})");
}

TEST(ErrorDetailTest, CodesAndMessagesFollowTheKindInEverySet) {
  auto a1 = es::make_error<SetA>(es::RepositoryNotFound{"/w"});
  auto b1 = es::make_error<SetB>(es::RepositoryNotFound{"/w"});
  auto a2 = es::make_error<SetA>(es::InvalidNodeHierarchy{5, 2, 9});
  auto b2 = es::make_error<SetB>(es::InvalidNodeHierarchy{5, 2, 9});
  EXPECT_EQ(error_detail(a1)->errorCode, 89);
  EXPECT_EQ(error_detail(b1)->errorCode, 89);
  EXPECT_EQ(text_view(error_detail(a1)->message), "Repository not found: /w");
  EXPECT_EQ(error_detail(a2)->errorCode, 8);
  EXPECT_EQ(error_detail(b2)->errorCode, 8);
  EXPECT_EQ(text_view(error_detail(b2)->message), "Node 5 has parent 9 but was reached as a child of 2");
  auto internal = es::new_internal_error<SetA>("disk on fire");
  EXPECT_EQ(error_detail(internal)->errorCode, -1);
}

TEST(ErrorDetailTest, TraceKeepsTheNewestSixteenCallSitesOldestFirst) {
  auto error = es::make_error<SetA>(es::NotSupported{"x"});
  for (int i = 1; i <= 17; ++i) {
    error.push_trace_frame(es::Location{"step.cpp", static_cast<std::uint32_t>(i), 7,
                                        es::SharedText::copy_of("step " + std::to_string(i))});
  }
  auto detail = error_detail(error);
  ASSERT_EQ(detail->traceLocations.len, 16u);
  const auto& first = detail->traceLocations.ptr[0];
  const auto& last = detail->traceLocations.ptr[15];
  EXPECT_EQ(text_view(first.file), "step.cpp");
  EXPECT_EQ(first.line, 2u) << "the origin and the first step fell off the front";
  EXPECT_EQ(text_view(first.context), "step 2");
  EXPECT_EQ(last.line, 17u);
  EXPECT_EQ(last.column, 7u);
}

TEST(ErrorDetailTest, InternalTextUsesTheNewestContextAndTextsAreCopiedWhole) {
  auto error = es::new_internal_error<SetA>("cause");
  error.push_trace_frame(es::Location{"a.cpp", 1, 1, es::SharedText::copy_of("a")});
  error.push_trace_frame(es::Location{"b.cpp", 2, 2, es::SharedText::copy_of("b")});
  auto detail = error_detail(error);
  EXPECT_EQ(text_view(detail->message), "b: cause");
  EXPECT_EQ(text_view(detail->traceLocations.ptr[0].context), "") << "the origin frame has no context";

  std::string with_nul("bad\0path", 8);
  auto nul = error_detail(es::make_error<SetA>(es::NotSupported{with_nul}));
  EXPECT_EQ(text_view(nul->message), "Operation not supported: " + with_nul);
  EXPECT_NE(json_of(es::make_error<SetA>(es::NotSupported{with_nul})).find("bad\\u0000path"), std::string::npos);
}

}  // namespace
}  // namespace murv::api
