#pragma once
// Older working copies kept their current and staged anchors in the files "current"
// and "staged" of the data directory. A modifying opening moves them into the
// instance's records, flushes, and then deletes the files. A record that already holds
// a value is newer than the file and is kept: the file is set aside as
// "<name>.superseded" instead of being written over the record.

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"

namespace murv::revision {

base::Task<error_set::Result<void, error_set::RepositoryError>> migrate_legacy_anchor_files(
    RepositoryContextHandle repository);

}  // namespace murv::revision
