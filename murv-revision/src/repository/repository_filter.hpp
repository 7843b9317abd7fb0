#pragma once
// The filter of an opened repository: the ignore file at the working tree's root
// (".murvignore", else the older ".oxtignore") with the built-in exclusions after
// its own rules, and the view file of the data directory.

#include <filesystem>
#include <memory>

#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/filter/path_filter.hpp"

namespace murv::revision {

struct RepositoryFilter {
  FilterRuleSet ignore_rules;
  FilterRuleSet view_rules;
};

using RepositoryFilterHandle = std::shared_ptr<const RepositoryFilter>;

// The data directory of a working tree: ".oxt" when that is a folder, else ".murv".
std::filesystem::path repository_data_directory(const std::filesystem::path& working_tree);

error_set::Result<RepositoryFilterHandle, error_set::RepositoryError> build_repository_filter(
    const std::filesystem::path& working_tree);
RepositoryFilterHandle new_empty_repository_filter();

// Whether the ignore rules keep a folded repository path out.
bool repository_path_ignored(const RepositoryFilter& filter, std::string_view folded_path, bool is_dir);

}  // namespace murv::revision
