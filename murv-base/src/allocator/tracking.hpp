#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Allocation tracking: with MURV_ALLOCATOR holding "tracking", every allocation,
// release and reallocation becomes a record that one background thread appends
// to "allocations.dmp" in the working directory.
namespace murv::base {

inline constexpr std::size_t kTrackingFrames = 8;
inline constexpr std::size_t kTrackingRecordSize = 96;
inline constexpr std::uint64_t kReleaseSize = ~std::uint64_t{0};
inline constexpr const char* kAllocationDumpName = "allocations.dmp";

struct TrackingRecord {
  std::uint64_t time_us = 0;  // since the first timed record of the process
  std::uint64_t address = 0;
  std::uint64_t size = 0;  // kReleaseSize for a release
  std::uint64_t frame_count = kTrackingFrames;
  std::array<std::uint64_t, kTrackingFrames> frames{};  // innermost first, unused slots 0
};

// The dump's 96-byte form: every field as a little-endian u64, in field order.
void encode_tracking_record(const TrackingRecord& record, std::span<std::byte, kTrackingRecordSize> out) noexcept;
TrackingRecord decode_tracking_record(std::span<const std::byte, kTrackingRecordSize> in) noexcept;

// Set once by select_allocator when tracking is chosen; never cleared.
bool tracking_enabled() noexcept;
void enable_tracking() noexcept;

// The hooks; callers invoke them only while tracking_enabled(). Allocations the
// tracker makes itself are never tracked.
void track_allocation(void* address, std::size_t size) noexcept;
void track_release(void* address) noexcept;
// `size` is the block's size before the reallocation, as the dump records it.
void track_reallocation(void* old_address, void* new_address, std::size_t size) noexcept;

}  // namespace murv::base
