#pragma once
// The registrations of the working copies (instances) that share a repository's
// stores: one "instance-metadata" record per instance, naming a metadata blob with its
// id, its working-copy path and the time it registered.
//
// Pruning retires only registrations it can prove stale: a path that now holds another
// instance, or a data directory gone from a folder that still holds files. A working
// copy that is missing from its path (moved, or on a volume that is not mounted) or whose
// folder is empty (an unmounted mount point) keeps its records; it registers anew at its
// current path when it is next opened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"

namespace murv::revision {

using error_set::InstanceError;

struct InstanceMetadata {
  InstanceId instance_id{};
  std::string path;
  std::uint64_t created = 0;  // milliseconds since 1970
  friend bool operator==(const InstanceMetadata&, const InstanceMetadata&) = default;
};

enum class InstanceStatus : std::uint8_t { Active = 0, PathMissing = 1, Superseded = 2, CheckoutMissing = 3 };
std::string_view instance_status_name(InstanceStatus status);

struct InstanceReport {
  InstanceMetadata metadata;
  InstanceStatus status = InstanceStatus::Active;
};

struct InstanceScan {
  std::vector<InstanceMetadata> live;
  std::vector<InstanceReport> reported;
};

std::uint64_t unix_time_now_ms();

// Needs the write token; registering retires other registrations of the same path.
base::Task<error_set::Result<void, InstanceError>> register_instance(RepositoryContextHandle repository,
                                                                    std::string path, InstanceId instance);
base::Task<error_set::Result<InstanceMetadata, InstanceError>> read_instance_metadata(
    RepositoryContextHandle repository, storage::Hash hash);
base::Task<error_set::Result<std::vector<InstanceMetadata>, InstanceError>> list_instances(
    RepositoryContextHandle repository);
// The newest registration of a path; none when there is none or it cannot be read.
base::Task<std::optional<InstanceId>> load_instance_registration(RepositoryContextHandle repository,
                                                                 std::string path);
// What a registration's working copy looks like now.
InstanceStatus examine_instance(const InstanceMetadata& metadata);
base::Task<error_set::Result<InstanceScan, InstanceError>> scan_instances(RepositoryContextHandle repository,
                                                                         bool retire_stale);
// Retires the stale registrations; answers how many were found.
base::Task<error_set::Result<std::uint32_t, InstanceError>> prune_instances(RepositoryContextHandle repository);

}  // namespace murv::revision
