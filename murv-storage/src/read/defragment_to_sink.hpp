#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/file/driver_file.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"
#include "murv-storage/src/read/leaf_loads.hpp"

namespace murv::storage {

inline constexpr std::size_t kLeafJobQueue = 512;
inline constexpr std::size_t kPieceQueue = 128;

// An open file that already has `expected_length` bytes; pieces are written at their offsets.
struct FileSink {
  io::DriverFile file;
  std::uint64_t expected_length = 0;
};

// The sending side of a read stream; chunks go in content order.
struct StreamSink {
  base::Sender<StreamMessage> stream;
};

using DefragSink = std::variant<FileSink, StreamSink>;

// Reassembles `range` (already clamped to the content) of a fetched root list into `sink`
// through a pipeline: the tree walk sends leaf jobs, a consumer loads the leaves under the
// memory budget and, for a file, a writer puts each piece at its offset. Waits for every stage
// and reports the first failure in the order walk, consumer, writer. A stream reader that goes
// away stops the pipeline without an error.
base::Task<ReadResult<void>> defragment_to_sink(FetchContext context, Address root_address, FetchedFragment root,
                                                ContentRange range, DefragSink sink,
                                                std::shared_ptr<Limiter> budget = memory_limiter());

}  // namespace murv::storage
