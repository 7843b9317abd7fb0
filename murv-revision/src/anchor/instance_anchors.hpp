#pragma once

#include <functional>
#include <optional>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/anchor/anchor.hpp"
#include "murv-revision/src/context/repository_context.hpp"

namespace murv::revision {

using error_set::AnchorWriteError;

// The instance's current anchor from its "anchor-current" and "anchor-current-branch" records,
// else from the legacy "current" file. A record that cannot be read is an error: only a missing
// record (or its zero tombstone) is absent.
base::Task<error_set::Result<Anchor, AnchorWriteError>> load_current_anchor(RepositoryContextHandle repository);

// The staged state hash from "anchor-staged", else from the legacy "staged" file; none when the
// instance has nothing staged.
base::Task<error_set::Result<std::optional<storage::Hash>, AnchorWriteError>> load_staged_anchor(
    RepositoryContextHandle repository);

// Plain stores of one record each; WriteRequired without the repository's write token.
base::Task<error_set::Result<void, AnchorWriteError>> store_current_anchor(RepositoryContextHandle repository,
                                                                           storage::Hash state_hash);
base::Task<error_set::Result<void, AnchorWriteError>> store_current_anchor_branch(RepositoryContextHandle repository,
                                                                                  BranchId branch_id);
// Zero clears the staged state.
base::Task<error_set::Result<void, AnchorWriteError>> store_staged_anchor(RepositoryContextHandle repository,
                                                                          storage::Hash state_hash);

struct InstanceAnchors {
  std::string branch_name;  // empty when unknown
  BranchId branch_id{};
  storage::Hash state_hash{};
};

// The name of a branch from its metadata; filled in by the branch records.
using BranchNameLookup =
    std::function<base::Task<std::optional<std::string>>(RepositoryContextHandle repository, BranchId branch)>;

// Any instance's anchors for the instance listing; never fails (what cannot be read stays empty).
base::Task<InstanceAnchors> read_instance_anchors(RepositoryContextHandle repository, InstanceId instance,
                                                  BranchNameLookup branch_name);

// Zeroes an instance's registration and anchor records when the repository was opened with the
// write token; store failures are dropped.
base::Task<void> clear_instance_records(RepositoryContextHandle repository, InstanceId instance);

}  // namespace murv::revision
