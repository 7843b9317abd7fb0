#pragma once

#include "murv-base/src/allocator/heapbuf/heapbuf.hpp"
#include "murv-revision/src/object/immutable_objects.hpp"

namespace murv::revision {

// The names of a block kept in the older form, as a separate object named by `hash` (zero
// context): read whole (at most the name table limit) into a buffer of the node-name allocator
// with exactly the needed capacity.
base::Task<ObjectResult<base::HeapBuf>> read_separate_name_table(RepositoryContextHandle repository, Hash hash);

}  // namespace murv::revision
