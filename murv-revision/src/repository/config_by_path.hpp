#pragma once
// A repository's configuration and remote, looked up by path without opening it.

#include <filesystem>
#include <string>

#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/config/repository_config.hpp"

namespace murv::revision {

// The configuration of the repository in a working-copy folder; missing: defaults.
error_set::Result<RepositoryConfig, error_set::RepositoryError> load_repository_config_for_path(
    const std::filesystem::path& working_tree);

// The remote URL of the repository at a path (relative to the call's working directory,
// else the process's); empty when it has none.
error_set::Result<std::string, error_set::RepositoryError> remote_url_for_path(std::string path);

}  // namespace murv::revision
