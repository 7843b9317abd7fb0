#pragma once

#include <cstdint>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"
#include "murv-storage/src/read/leaf_job.hpp"

namespace murv::storage {

// Lists nested deeper than this below the root are not walked.
inline constexpr std::uint64_t kMaxWalkDepth = 8;
// Sibling sublists fetched ahead of the one being walked.
inline constexpr std::size_t kSublistPrefetch = 8;

// Walks the tree of a fetched root list in content order, checks every list it meets, and
// sends one LeafJob for each leaf that holds bytes of `range` (positions in the content).
// Jobs leave in increasing dest_offset and tile the part of the range the tree covers. Leaf
// content is never loaded here. A closed job channel ends the walk quietly. The sender is
// released when the walk ends.
base::Task<ReadResult<void>> walk_fragment_tree(FetchContext context, Address root_address, FetchedFragment root,
                                                ContentRange range, base::Sender<LeafJob> jobs);

}  // namespace murv::storage
