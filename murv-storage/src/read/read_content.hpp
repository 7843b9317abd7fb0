#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"

namespace murv::storage {

// The most content one in-memory read assembles; larger content is read into a file or a
// stream. A size taken from a stored or remote header is checked against it before anything
// is allocated.
inline constexpr std::uint64_t kMaxInMemoryContent = std::uint64_t{1} << 32;

// Reads `range` of the content stored under `address` (a single fragment or a fragment
// list) into `destination`, which must be exactly as long as the range clamped to the
// content. A compressed fragment held locally and wanted whole is decompressed straight into
// the destination and checked there.
base::Task<ReadResult<void>> read_content(std::optional<ContentRange> range, FetchContext context,
                                          std::span<std::uint8_t> destination, Address address);

struct ContentBytes {
  Fragment header;  // of the fragment the address names
  Bytes bytes;      // exactly the clamped range
};

// The same into a new shared buffer; a single fragment's content is handed back without a copy.
base::Task<ReadResult<ContentBytes>> read_content_bytes(std::optional<ContentRange> range, FetchContext context,
                                                        Address address);

// Oversized "fragment size_content {} exceeds caller-supplied max {}" when the options carry
// a maximum below `size_content`.
ReadResult<void> check_caller_max(const ReadOptions& options, std::uint64_t size_content);

// The clamped `range` of a fetched, decoded root as one shared buffer: a slice of a single
// fragment, the expansion of a list into a buffer allocated at its final size.
base::Task<ReadResult<Bytes>> content_bytes_of(std::optional<ContentRange> range, FetchContext context,
                                               FetchedFragment root, Address address);

}  // namespace murv::storage
