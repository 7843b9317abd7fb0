#include "murv-base/src/retry/backoff.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "murv-base/src/runtime/spawn.hpp"

namespace murv::base {
namespace {

// Float to integer conversions that saturate instead of being undefined: NaN gives 0.
std::uint64_t to_u64_saturating(float value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::int64_t to_i64_saturating(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::uint32_t next_random() {
  thread_local std::mt19937 generator(std::random_device{}());
  return static_cast<std::uint32_t>(generator());
}

}  // namespace

std::uint64_t backoff_wait_ms(const Backoff& backoff, std::uint32_t random) {
  float unit = static_cast<float>(random >> 8) * (1.0f / 16777216.0f);
  std::uint64_t spread = to_u64_saturating(backoff.jitter * static_cast<float>(backoff.delay_ms));
  std::uint64_t cap = std::min<std::uint64_t>(spread, 100);
  std::int64_t offset = to_i64_saturating((std::min(unit, 1.0f) * 2.0f - 1.0f) * static_cast<float>(cap));
  if (offset < 0) {
    auto below = static_cast<std::uint64_t>(-offset);
    return backoff.delay_ms > below ? backoff.delay_ms - below : 0;
  }
  auto above = static_cast<std::uint64_t>(offset);
  if (backoff.delay_ms > std::numeric_limits<std::uint64_t>::max() - above) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return backoff.delay_ms + above;
}

void advance_backoff(Backoff& backoff) {
  std::uint64_t doubled = backoff.delay_ms > std::numeric_limits<std::uint64_t>::max() / 2
                              ? std::numeric_limits<std::uint64_t>::max()
                              : backoff.delay_ms * 2;
  backoff.delay_ms = std::min(backoff.max_delay_ms, doubled);
  backoff.attempts += 1;
}

Task<bool> wait_backoff(Backoff& backoff) {
  if (backoff.attempts >= backoff.max_attempts) co_return false;
  std::uint64_t wait = backoff_wait_ms(backoff, next_random());
  // Waits beyond the timer's range are clipped; they last for ages either way.
  constexpr std::uint64_t kLongest = 1ull << 40;
  co_await sleep_for(std::chrono::milliseconds(std::min(wait, kLongest)));
  advance_backoff(backoff);
  co_return true;
}

}  // namespace murv::base
