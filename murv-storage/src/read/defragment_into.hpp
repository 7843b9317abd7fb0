#pragma once

#include <cstdint>
#include <span>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"

namespace murv::storage {

// Lists nested deeper than this below the list a reader starts from are refused.
inline constexpr std::uint64_t kMaxBufferedListDepth = 16;

// Rebuilds `range` (positions in the list's content) of a fetched fragment list into
// `destination`, one task per entry that meets the range, each writing its own slice; a
// child that is a list is expanded one level deeper by the same routine. Every list is
// checked as the streamed walk checks it (windows, sublists against their entries, leaves
// against their windows), so the destination is either filled exactly or the call fails. A
// destination shorter than the range takes the range's first bytes only.
//
// Returns only after every task it started has ended, also when the caller stops waiting:
// nothing writes into `destination` after the call.
base::Task<ReadResult<void>> defragment_into(FetchContext context, FetchedFragment list, Address list_address,
                                             ContentRange range, std::span<std::uint8_t> destination,
                                             std::uint64_t depth);

}  // namespace murv::storage
