#pragma once

// Exponential back-off with random jitter for retry loops. Each loop owns one Backoff, made
// fresh from a preset for each operation:
//
//   Backoff backoff = kStoreBackoff;
//   for (;;) {
//     auto result = try_step();
//     if (result || !retryable(result.error()) || !co_await wait_backoff(backoff)) co_return result;
//   }

#include <cstdint>

#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

struct Backoff {
  std::uint64_t delay_ms = 0;      // base delay of the next wait
  std::uint64_t max_delay_ms = 0;  // ceiling of delay_ms as it doubles
  std::uint64_t attempts = 0;      // waits done so far
  std::uint64_t max_attempts = 0;  // waits allowed
  float jitter = 0;                // fraction of delay_ms the random offset may reach
};

// The local immutable store and its pack files: open, upgrade, verify, pack reads and writes,
// defragmentation.
inline constexpr Backoff kStoreBackoff{10, 10'000, 0, 100, 0.5f};
// Reading stored content into caller buffers and files.
inline constexpr Backoff kContentReadBackoff{10, 10'000, 0, 10, 0.5f};
// Working-tree writes and removals, unlinking linked repositories, the file writes of a clone.
inline constexpr Backoff kWorkingTreeBackoff{2, 500, 0, 10, 0.5f};
// Fragment gets and puts through a store or a storage session, uploads, branch metadata.
inline constexpr Backoff kFragmentTransferBackoff{50, 1'000, 0, 60, 0.5f};
// Merging into another branch, committing a merge, pushing a branch.
inline constexpr Backoff kBranchUpdateBackoff{100, 10'000, 0, 10, 0.5f};
// Reconnecting a gRPC channel, connecting the QUIC storage client.
inline constexpr Backoff kReconnectBackoff{1'000, 30'000, 0, 10, 0.5f};
// Subscribing to a notification stream, setting up a gRPC channel.
inline constexpr Backoff kChannelSetupBackoff{100, 1'000, 0, 10, 0.5f};
// Service requests the server answers with RESOURCE_EXHAUSTED.
inline constexpr Backoff kResourceExhaustedBackoff{50, 10'000, 0, 60, 0.5f};

// The wait of the next step for a uniform random number: delay_ms plus an offset within the
// smaller of jitter × delay_ms and 100 ms, in 32-bit float arithmetic.
std::uint64_t backoff_wait_ms(const Backoff& backoff, std::uint32_t random);

// The record after a finished wait: the base delay doubles up to max_delay_ms, one more attempt.
void advance_backoff(Backoff& backoff);

// One step: false at once when the attempts are used up; otherwise sleeps on the runtime's
// timer and returns true. A step cancelled while it sleeps leaves the record as it was.
// The record must stay borrowed by this step alone until it finishes.
Task<bool> wait_backoff(Backoff& backoff);

}  // namespace murv::base
