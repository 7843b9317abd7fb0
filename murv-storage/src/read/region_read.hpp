#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"
#include "murv-storage/src/read/fragment_list_view.hpp"

namespace murv::storage {

// What a list entry promises about the fragment it names: the entry itself, its index in
// its list and its window.
struct ChildWindow {
  FragmentListEntry entry;
  std::size_t index = 0;
  EntryWindow window;
};

// The answer of read_fragment_into. When `read` is false nothing is claimed about the
// region's bytes.
struct FragmentRead {
  bool read = false;
  Fragment header;
  std::uint64_t written = 0;
};

// True when the region holds n bytes whose BLAKE3 hash is the address hash; logs why not.
bool verify_in_region(std::uint64_t n, const Address& address, std::span<const std::uint8_t> region);

// Copies `source` to the region's start; Oversized "content of {} bytes exceeds the {} byte
// destination buffer" when it does not fit.
ReadResult<std::uint64_t> copy_into_region(std::span<const std::uint8_t> source, std::span<std::uint8_t> region);

// Places the whole content of one fragment at the start of `region`: the local store writes a
// plain fragment there itself, a compressed one is decompressed there, a list is expanded
// there. Whatever is not exactly as expected (missing, damaged, over the caller's maximum,
// different from `expected`) answers read = false, so that the caller fetches the fragment
// the robust way; only a region too small for content in hand (Oversized) and failures of a
// list's expansion fail the call. Writes nothing into the region after it has returned.
base::Task<ReadResult<FragmentRead>> read_fragment_into(FetchContext context, std::span<std::uint8_t> region,
                                                        Address address, std::uint64_t depth, bool local_only,
                                                        std::optional<ChildWindow> expected = std::nullopt);

// Writes `range` (clamped to the content; the whole content without one) of an already
// fetched, decoded fragment to the start of `region`: a slice for a leaf, the expansion for a
// list. The number of bytes written.
base::Task<ReadResult<std::uint64_t>> read_range_into(std::optional<ContentRange> range, FetchContext context,
                                                      FetchedFragment fragment, std::span<std::uint8_t> region,
                                                      Address address, std::uint64_t depth);

}  // namespace murv::storage
