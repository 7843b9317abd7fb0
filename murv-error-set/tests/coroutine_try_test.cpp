#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "murv-error-set/src/error_set.hpp"

namespace asio = boost::asio;
namespace es = murv::error_set;

namespace {

asio::awaitable<es::Result<int, es::StoreError>> fetch(int mode) {
  if (mode == 1) co_return es::fail(es::SlowDown{});
  if (mode == 2) co_return es::fail(es::PayloadNotFound{});
  co_return 41;
}

asio::awaitable<es::Result<void, es::StoreError>> touch(bool ok) {
  if (!ok) co_return es::fail_text("disk gone");
  co_return es::Result<void, es::StoreError>{};
}

// Converts into a set that has SlowDown but not PayloadNotFound.
asio::awaitable<es::Result<int, es::RemoteError>> caller(int mode, bool touch_ok) {
  MURV_CO_TRY_VOID(co_await touch(touch_ok), "touching");
  MURV_CO_TRY(auto v, co_await fetch(mode), "fetching {}", mode);
  co_return v + 1;
}

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return future.get();
}

}  // namespace

TEST(CoroutineTry, SuccessPassesTheValue) { EXPECT_EQ(*run(caller(0, true)), 42); }

TEST(CoroutineTry, FailureIsConvertedWithOneFrame) {
  auto slow = run(caller(1, true));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().holds<es::SlowDown>());
  ASSERT_EQ(slow.error().trace().locations.size(), 2u);
  EXPECT_EQ(slow.error().trace().locations[1].context.view(), "fetching 1");

  auto missing = run(caller(2, true));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_internal());
  EXPECT_EQ(missing.error().message(),
            "fetching 2: Payload not found: " + std::string(64, '0'));
}

TEST(CoroutineTry, VoidResultFailureReturnsEarly) {
  auto r = run(caller(0, false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "touching: disk gone");
}
