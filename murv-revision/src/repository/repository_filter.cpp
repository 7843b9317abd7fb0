#include "murv-revision/src/repository/repository_filter.hpp"

#include <array>
#include <string_view>

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kBuiltInExclusions = {
    ".oxt", ".murv", "*~mine", "*~theirs", "*~base", "*.~murvtemp",
};

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

es::Result<FilterRuleSet, es::RepositoryError> load_rules(const fs::path& file) {
  auto rules = new_path_filter(file);
  if (!rules) {
    es::Result<FilterRuleSet, es::RepositoryError> failed =
        std::unexpected(es::new_internal_error<es::RepositoryError>(rules.error()));
    return es::add_error_context<es::RepositoryError>(std::move(failed), "Failed to load repository filter");
  }
  return std::move(*rules);
}

}  // namespace

fs::path repository_data_directory(const fs::path& working_tree) {
  std::error_code ec;
  if (fs::is_directory(working_tree / ".oxt", ec)) return working_tree / ".oxt";
  return working_tree / ".murv";
}

es::Result<RepositoryFilterHandle, es::RepositoryError> build_repository_filter(const fs::path& working_tree) {
  fs::path ignore_file = working_tree / ".murvignore";
  if (!entry_exists(ignore_file) && entry_exists(working_tree / ".oxtignore")) ignore_file = working_tree / ".oxtignore";
  auto filter = std::make_shared<RepositoryFilter>();
  auto ignore = load_rules(ignore_file);
  if (!ignore) return std::unexpected(std::move(ignore).error());
  filter->ignore_rules = std::move(*ignore);
  for (auto pattern : kBuiltInExclusions) filter_add_pattern(filter->ignore_rules, pattern);
  auto view = load_rules(repository_data_directory(working_tree) / "view");
  if (!view) return std::unexpected(std::move(view).error());
  filter->view_rules = std::move(*view);
  return RepositoryFilterHandle(std::move(filter));
}

RepositoryFilterHandle new_empty_repository_filter() { return std::make_shared<const RepositoryFilter>(); }

bool repository_path_ignored(const RepositoryFilter& filter, std::string_view folded_path, bool is_dir) {
  return filter_path_from_root(filter.ignore_rules, folded_path, is_dir).excluded;
}

}  // namespace murv::revision
