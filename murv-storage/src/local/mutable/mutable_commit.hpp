#pragma once
// Bringing a mutable store group's buckets to disk: in place, or, when the group
// has outgrown its buckets, through a split and a level change committed with
// ".new" files, "level.pending" and the group's "level" marker.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"

namespace murv::storage {

struct MutableGroup;
class LocalMutableStore;

// The flush of one group: split when a changed bucket holds more than the group's
// bucket limit, then write the changed buckets in place or commit the new level.
// Returns the first failure; the other buckets are still written.
base::Task<error_set::Result<void, error_set::StoreError>> flush_group(std::shared_ptr<MutableGroup> group,
                                                                       std::filesystem::path folder,
                                                                       std::uint32_t group_number, bool strict,
                                                                       bool durable);

// The steps of a level change, in order. A test seam: a hook set here is told when
// each has happened (crash tests stop the process there).
enum class FanOutStep : std::uint8_t { NewFilesWritten, PendingWritten, FirstRenamed, AllRenamed, MarkerWritten };
using FanOutStepHook = void (*)(FanOutStep step);
void set_fan_out_step_hook(FanOutStepHook hook);

// The write-behind of one changed bucket, after a delay.
base::Task<void> delayed_bucket_write(std::weak_ptr<LocalMutableStore> store, std::uint64_t delay_seconds,
                                      std::uint32_t group_number, std::uint32_t bucket_number);

}  // namespace murv::storage
