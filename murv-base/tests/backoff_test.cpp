#include "murv-base/src/retry/backoff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>
#include <vector>

#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/spawn.hpp"

namespace murv::base {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMaxRandom = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxWait = std::numeric_limits<std::uint64_t>::max();

Backoff with(std::uint64_t delay_ms, float jitter) { return Backoff{delay_ms, 10'000, 0, 10, jitter}; }

TEST(BackoffTest, WaitForARandomNumber) {
  struct Case {
    std::uint64_t delay_ms;
    float jitter;
    std::uint32_t random;
    std::uint64_t wait;
  };
  const Case cases[] = {
      // First wait of the store preset: 5 to 14 ms.
      {10, 0.5f, 0, 5},
      {10, 0.5f, kMaxRandom, 14},
      {10, 0.5f, 1u << 31, 10},
      // cap 1: only an exact zero reaches the full negative offset.
      {2, 0.5f, 0, 1},
      {2, 0.5f, 1u << 8, 2},
      {2, 0.5f, kMaxRandom, 2},
      // The offset never exceeds 100 ms.
      {10'000, 0.5f, 0, 9'900},
      {10'000, 0.5f, kMaxRandom, 10'099},
      {200, 0.5f, 0, 100},
      // No jitter, or jitter that makes no sense, waits the base delay exactly.
      {1'000, 0.0f, kMaxRandom, 1'000},
      {1'000, -0.5f, 0, 1'000},
      {1'000, std::numeric_limits<float>::quiet_NaN(), 0, 1'000},
      // A spread beyond the integer range is capped like any other.
      {1'000, 1e30f, 0, 900},
      // Clamped at both ends.
      {0, 0.5f, 0, 0},
      {kMaxWait, 0.5f, kMaxRandom, kMaxWait},
      {kMaxWait, 0.5f, 0, kMaxWait - 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backoff_wait_ms(with(c.delay_ms, c.jitter), c.random), c.wait)
        << "delay " << c.delay_ms << " jitter " << c.jitter << " random " << c.random;
  }
}

TEST(BackoffTest, WaitsStayWithinTheJitterBound) {
  std::mt19937 generator(12345);
  for (std::uint64_t delay : {1ull, 2ull, 3ull, 10ull, 150ull, 199ull, 200ull, 201ull, 5'000ull, 30'000ull}) {
    for (float jitter : {0.1f, 0.5f, 1.0f, 3.0f}) {
      auto bound = std::min<std::uint64_t>(static_cast<std::uint64_t>(jitter * static_cast<float>(delay)), 100);
      std::uint64_t lowest = kMaxWait;
      std::uint64_t highest = 0;
      for (int i = 0; i < 2'000; ++i) {
        std::uint64_t wait = backoff_wait_ms(with(delay, jitter), static_cast<std::uint32_t>(generator()));
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
      }
      SCOPED_TRACE(testing::Message() << "delay " << delay << " jitter " << jitter);
      EXPECT_GE(lowest + bound, delay);
      EXPECT_LE(highest, delay + bound);
      // Both sides of the base delay are reached when there is room for an offset.
      if (bound >= 2) {
        EXPECT_LT(lowest, delay);
        EXPECT_GT(highest, delay);
      }
    }
  }
}

TEST(BackoffTest, BaseDelayDoublesUpToItsCeiling) {
  struct Case {
    Backoff preset;
    std::vector<std::uint64_t> delays;
  };
  const Case cases[] = {
      {kStoreBackoff, {10, 20, 40, 80, 160, 320, 640, 1'280, 2'560, 5'120, 10'000, 10'000}},
      {kReconnectBackoff, {1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000}},
      {kWorkingTreeBackoff, {2, 4, 8, 16, 32, 64, 128, 256, 500, 500}},
      {Backoff{kMaxWait / 2 + 1, kMaxWait, 0, 3, 0.5f}, {kMaxWait / 2 + 1, kMaxWait, kMaxWait}},
  };
  for (const auto& c : cases) {
    Backoff backoff = c.preset;
    for (size_t i = 0; i < c.delays.size(); ++i) {
      EXPECT_EQ(backoff.delay_ms, c.delays[i]) << "wait " << i;
      EXPECT_EQ(backoff.attempts, i);
      advance_backoff(backoff);
    }
  }
}

TEST(BackoffTest, PresetsStartFresh) {
  for (const Backoff& preset : {kStoreBackoff, kContentReadBackoff, kWorkingTreeBackoff, kFragmentTransferBackoff,
                                kBranchUpdateBackoff, kReconnectBackoff, kChannelSetupBackoff,
                                kResourceExhaustedBackoff}) {
    EXPECT_EQ(preset.attempts, 0u);
    EXPECT_EQ(preset.jitter, 0.5f);
  }
}

class WaitBackoffTest : public ::testing::Test {
 protected:
  Runtime runtime{RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1}};
};

TEST_F(WaitBackoffTest, AnswersTrueMaxAttemptsTimesThenFalseWithoutWaiting) {
  Backoff backoff{1, 4, 0, 3, 0.0f};
  std::vector<bool> answers;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) answers.push_back(block_on(runtime.handle(), wait_backoff(backoff)));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
  EXPECT_GE(waited, 1ms + 2ms + 4ms);
  EXPECT_EQ(backoff.delay_ms, 4u);
  EXPECT_EQ(backoff.attempts, 3u);

  Backoff before = backoff;
  EXPECT_FALSE(block_on(runtime.handle(), wait_backoff(backoff)));
  EXPECT_EQ(backoff.delay_ms, before.delay_ms);
  EXPECT_EQ(backoff.attempts, before.attempts);
}

TEST_F(WaitBackoffTest, NoAttemptsGivesUpAtOnce) {
  Backoff backoff{10'000, 10'000, 0, 0, 0.5f};
  EXPECT_FALSE(block_on(runtime.handle(), wait_backoff(backoff)));
  EXPECT_EQ(backoff.attempts, 0u);
  EXPECT_EQ(backoff.delay_ms, 10'000u);
}

TEST_F(WaitBackoffTest, CancelledStepLeavesTheRecordUnchanged) {
  Backoff backoff{10'000, 30'000, 2, 10, 0.5f};
  auto step = spawn_on(runtime.handle(), wait_backoff(backoff));
  std::this_thread::sleep_for(5ms);
  step.abort();
  auto outcome = block_on(runtime.handle(), step.join());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().cancelled());
  EXPECT_EQ(backoff.delay_ms, 10'000u);
  EXPECT_EQ(backoff.attempts, 2u);

  // The record serves the next step as if nothing had happened.
  backoff.delay_ms = 1;
  backoff.jitter = 0;
  EXPECT_TRUE(block_on(runtime.handle(), wait_backoff(backoff)));
  EXPECT_EQ(backoff.attempts, 3u);
  EXPECT_EQ(backoff.delay_ms, 2u);
}

}  // namespace
}  // namespace murv::base
