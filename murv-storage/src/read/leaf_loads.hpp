#pragma once

#include <cstdint>
#include <memory>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/leaf_job.hpp"
#include "murv-storage/src/read/read_error.hpp"

namespace murv::storage {

// One loaded leaf piece: a slice of the fetched leaf (no copy), where it belongs, and the
// memory permits it holds until it is dropped.
struct LoadedPiece {
  std::uint64_t dest_offset = 0;
  // Declared before the data so that it is released after it: the budget never counts bytes
  // as gone that are still held.
  MemoryPermit permit;
  Bytes data;
};

// A message of a read stream: the next chunk of content, or the error that ends the stream.
using StreamMessage = ReadResult<Bytes>;

// Permits of `budget` one leaf of chunk_size bytes takes while its content is held: one per
// KiB, at least 4, never more than the whole budget.
std::uint64_t leaf_permits(const Limiter& budget, std::uint64_t chunk_size);

// Fetches the leaf a job names and cuts the job's piece out of it, checking that it is a leaf
// and that its content fills its window.
base::Task<ReadResult<Bytes>> load_leaf(FetchContext context, LeafJob job);

// The consumer of a read into a file: each job's leaf is loaded in a task of its own once the
// budget grants its permits, and its piece goes to `pieces` as soon as it is loaded, holding
// its permits until the writer drops it. The first error stops taking jobs; every started
// load is waited for. A closed output ends it without an error.
base::Task<ReadResult<void>> load_leaves_unordered(base::Receiver<LeafJob> jobs, base::Sender<LoadedPiece> pieces,
                                                   FetchContext context, std::shared_ptr<Limiter> budget);

// The consumer of a read stream: loads run ahead as the budget allows, and their pieces go to
// `stream` strictly in job order, each releasing its permits once handed on. The first failed
// load ends it with that error, after the pieces before it. A reader that goes away ends it
// without an error.
base::Task<ReadResult<void>> stream_leaves_in_order(base::Receiver<LeafJob> jobs, base::Sender<StreamMessage> stream,
                                                    FetchContext context, std::shared_ptr<Limiter> budget);

}  // namespace murv::storage
