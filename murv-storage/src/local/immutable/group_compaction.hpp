// Compaction of one group: orphan the least recently used payloads beyond the
// group's share of the target, then empty pack files from the first upward by
// storing their live payloads again elsewhere, until the group is below its
// target. A pack file is cut or removed only after the new copies and the
// index that points at them are on disk, and only when every live payload in
// it was moved.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

// Completed (false when stopped early) or an error.
Task<error_set::Result<bool, StoreError>> compact_group(std::shared_ptr<ImmutableStore> store, std::uint32_t g,
                                                        std::uint64_t group_target, bool sync,
                                                        std::shared_ptr<MaintenanceProgress> progress);

// Orphans the least recently used payloads of every bucket of the group until
// each holds less than its share of `group_target`, then writes the changed
// buckets and the group's level marker (flushed to the disk with `sync`) when
// the store has a directory. Answers (payloads orphaned, their bytes).
Task<std::pair<std::uint64_t, std::uint64_t>> evict_group_by_size(std::shared_ptr<ImmutableStore> store,
                                                                  std::uint32_t g, std::uint64_t group_target,
                                                                  bool sync = true);

struct PackfileCompaction {
  std::uint64_t kept = 0;  // payload bytes stored again
  bool emptied = false;    // the pack file was cut or removed
};

// Empties pack file `pack_file` of the group. REQUIRES: it left the writable
// set, and every bucket of the group below its level is loaded.
Task<PackfileCompaction> compact_packfile(std::shared_ptr<ImmutableStore> store, std::uint32_t g,
                                          std::uint32_t pack_file);

}  // namespace murv::storage
