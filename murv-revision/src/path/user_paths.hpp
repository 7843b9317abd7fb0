#pragma once
// Paths given by a user for a call, turned into repository paths below the working tree.
// Paths that cannot be placed there are dropped and reported to the call as pathIgnore events.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/path/path_parse.hpp"

namespace murv::revision {

inline constexpr std::uint32_t kPathIgnoreEventKind = 132;
struct PathIgnoreEvent {
  std::optional<std::string> path;  // absent for the empty text
};

// The working tree's root; fails when the repository was opened without one.
PathResult<std::filesystem::path> into_working_tree_path(const RepositoryContext& repository);

// Each path as a repository path ("." and "" give the root), in input order; paths outside the
// working tree are left out and reported. Fails only when there is no working tree.
PathResult<std::vector<RepoPath>> next_path_target(const RepositoryContext& repository,
                                                   const std::vector<std::optional<std::string>>& user_paths);
// One path; nothing when there is no working tree (silently) or the path lies outside it.
std::optional<RepoPath> resolve_user_path(const RepositoryContext& repository, const std::optional<std::string>& user_path);

}  // namespace murv::revision
