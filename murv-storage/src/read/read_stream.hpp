#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"
#include "murv-storage/src/read/leaf_loads.hpp"

namespace murv::storage {

// The room of the stream channel the storage read calls create per item.
inline constexpr std::size_t kReadStreamCapacity = 256;

struct StreamHeader {
  Fragment header;          // of the root
  ContentRange range;       // the requested range clamped to the content
};

// Fetches the root and starts delivering the clamped range into `stream`: a single fragment
// as one chunk, sent before returning; a list through a detached task that streams its
// pieces in order and ends the stream with the error, if one stops it. Returns once delivery
// has started; on failure nothing was sent.
base::Task<ReadResult<StreamHeader>> read_stream(FetchContext context, Address address,
                                                 std::optional<ContentRange> range,
                                                 base::Sender<StreamMessage> stream);

// Starts streaming an already fetched list root; `log_context` names the caller in the
// warning logged when the reassembly fails.
void spawn_stream_defragmentation(FetchContext context, Address address, FetchedFragment root, ContentRange range,
                                  base::Sender<StreamMessage> stream, const char* log_context);

// The whole content (or `range`) under `address` into a caller's region; the content size.
base::Task<ReadResult<std::uint64_t>> read_into_region(FetchContext context, Address address,
                                                       std::optional<ContentRange> range,
                                                       std::span<std::uint8_t> region);

}  // namespace murv::storage
