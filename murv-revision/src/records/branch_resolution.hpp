#pragma once

#include <optional>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/records/record_keys.hpp"

namespace murv::revision {

using error_set::BranchError;

// A branch as the server's revision service answers for a name.
struct RemoteBranch {
  BranchId id{};
  storage::Hash metadata{};  // hash of its metadata blob
};

// The branch records that resolution reads and writes; filled by the branch records and the
// revision service client.
class BranchDirectory {
 public:
  virtual ~BranchDirectory() = default;
  // The server's branch of that name; none when it has none or cannot be asked.
  virtual base::Task<std::optional<RemoteBranch>> remote_branch(RepositoryContextHandle repository,
                                                                std::string name) = 0;
  // Whether the branch has a non-zero head.
  virtual base::Task<bool> has_head(RepositoryContextHandle repository, BranchId branch) = 0;
  virtual base::Task<void> store_branch_metadata(RepositoryContextHandle repository, RemoteBranch branch) = 0;
};

// The key of the name-to-id record: the name lower-cased, so that names differing in case share it.
TypedKey branch_name_key(std::string_view name);

// The id of a branch named by `name`: 32 hex digits stand for themselves; then the local
// name-to-id record, the server, and the id derived from the name when that branch has a head.
// What the server or the derivation confirms is recorded locally.
base::Task<error_set::Result<BranchId, BranchError>> resolve_branch_id(RepositoryContextHandle repository,
                                                                       BranchDirectory& directory, std::string name);

}  // namespace murv::revision
