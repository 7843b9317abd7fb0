#include <gtest/gtest.h>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {
es::Result<int, es::StoreError> store_get(bool ok) {
  if (!ok) return es::fail(es::NotFound{});
  return 7;
}
es::Result<int, es::BranchError> branch_get(bool ok) {
  int v = MURV_TRY(store_get(ok), "loading {}", "x");
  return v + 1;
}
}  // namespace

TEST(Smoke, Basic) {
  EXPECT_EQ(*branch_get(true), 8);
  auto r = branch_get(false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().holds<es::NotFound>());
  EXPECT_EQ(r.error().trace().locations.size(), 2u);
  fmt::print("{}\n{:?}\n{:#?}\n", r.error(), r.error(), r.error());
}
