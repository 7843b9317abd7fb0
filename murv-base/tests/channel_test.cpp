#include "murv-base/src/runtime/channel.hpp"

#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/tests/runtime_test_support.hpp"

namespace murv::base {
namespace {

class ChannelTest : public ::testing::Test {
 protected:
  Runtime runtime{testing::test_runtime_options()};
  template <typename T>
  T run(Task<T> task) {
    return block_on(runtime.handle(), std::move(task));
  }
};

TEST_F(ChannelTest, SenderLearnsTheReceiverIsGone) {
  for (std::optional<std::size_t> capacity : {std::optional<std::size_t>(2), std::optional<std::size_t>()}) {
    SCOPED_TRACE(capacity ? "bounded" : "unbounded");
    auto [tx, rx] = make_channel<std::string>(capacity);
    // A sender waiting for the receiver to go away.
    auto watcher = spawn_on(runtime.handle(), [](Sender<std::string> tx) -> Task<bool> {
      co_await tx.closed();
      co_return tx.is_closed();
    }(tx));
    ASSERT_TRUE(tx.try_send("kept").has_value());
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }

    EXPECT_TRUE(tx.is_closed());
    auto refused = run(tx.send("late"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().value, "late") << "the value comes back";
    auto try_refused = tx.try_send("later");
    ASSERT_FALSE(try_refused.has_value());
    EXPECT_EQ(try_refused.error().failure, TrySendFailure::closed);
    EXPECT_TRUE(unwrap_join(run(watcher.join())));
  }
}

TEST_F(ChannelTest, SenderWaitingForRoomFailsWhenTheReceiverGoes) {
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).has_value());
  EXPECT_EQ(tx.try_send(2).error().failure, TrySendFailure::full);
  auto blocked = spawn_on(runtime.handle(), [](Sender<int> tx) -> Task<bool> {
    auto sent = co_await tx.send(3);
    co_return sent.has_value();
  }(tx));
  rx.close();
  EXPECT_FALSE(unwrap_join(run(blocked.join())));
  // Values queued before close can still be received; then the stream ends.
  EXPECT_EQ(run(rx.recv()), std::optional<int>(1));
  EXPECT_EQ(run(rx.recv()), std::nullopt);
}

TEST_F(ChannelTest, ReceiverSeesTheEndOnceEverySenderIsGone) {
  auto [tx, rx] = unbounded_channel<int>();
  Sender<int> second = tx;
  ASSERT_TRUE(tx.try_send(7).has_value());
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().value(), 7);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty) << "one sender is left";
  { auto gone = std::move(second); }
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::disconnected);
  EXPECT_EQ(run(rx.recv()), std::nullopt);
}

TEST_F(ChannelTest, CancelledReceiveTakesNothing) {
  auto [tx, rx] = unbounded_channel<int>();
  std::latch receiving(1);
  auto waiting = spawn_on(runtime.handle(), [](Receiver<int>& rx, std::latch& receiving)
                                                -> Task<std::optional<int>> {
    auto next = rx.recv();
    receiving.count_down();
    co_return co_await std::move(next);
  }(rx, receiving));
  receiving.wait();
  waiting.abort();
  auto outcome = run(waiting.join());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().cancelled());
  ASSERT_TRUE(tx.try_send(5).has_value());
  EXPECT_EQ(rx.try_recv().value(), 5);
}

// Many producers through a small buffer: every value arrives once, each producer's in order.
TEST_F(ChannelTest, StressManyProducersThroughASmallBuffer) {
  constexpr int kProducers = 8;
  constexpr int kEach = 2000;
  for (std::optional<std::size_t> capacity : {std::optional<std::size_t>(3), std::optional<std::size_t>()}) {
    auto [tx, rx] = make_channel<std::pair<int, int>>(capacity);
    JoinSet<void> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.spawn_on(runtime.handle(), [](Sender<std::pair<int, int>> tx, int p) -> Task<void> {
        for (int i = 0; i < kEach; ++i) {
          auto sent = co_await tx.send({p, i});
          if (!sent) throw std::runtime_error("receiver gone");
        }
      }(tx, p));
    }
    { auto gone = std::move(tx); }
    auto received = run([](Receiver<std::pair<int, int>>& rx) -> Task<std::vector<int>> {
      std::vector<int> next(kProducers, 0);
      while (auto item = co_await rx.recv()) {
        if (item->second != next[item->first]) throw std::runtime_error("out of order");
        ++next[item->first];
      }
      co_return next;
    }(rx));
    EXPECT_EQ(received, std::vector<int>(kProducers, kEach));
    run([](JoinSet<void>& set) -> Task<void> {
      while (auto done = co_await set.join_next()) unwrap_join(std::move(*done));
    }(producers));
  }
}

}  // namespace
}  // namespace murv::base
