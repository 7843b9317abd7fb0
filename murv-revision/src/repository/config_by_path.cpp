#include "murv-revision/src/repository/config_by_path.hpp"

#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/path/path_parse.hpp"
#include "murv-revision/src/repository/repository_filter.hpp"
#include "murv-revision/src/util/failure.hpp"

namespace murv::revision {

namespace es = murv::error_set;
using es::RepositoryError;

es::Result<RepositoryConfig, RepositoryError> load_repository_config_for_path(
    const std::filesystem::path& working_tree) {
  auto config = load_repository_config_file(repository_data_directory(working_tree) / "config.toml");
  if (!config) return failure_forwarded<RepositoryError>(std::move(config));
  return std::move(*config);
}

es::Result<std::string, RepositoryError> remote_url_for_path(std::string path) {
  auto context = try_current_revision_context();
  std::optional<std::string_view> working_directory;
  if (context && context->globals().working_directory) working_directory = *context->globals().working_directory;
  auto absolute = resolve_against_working_directory(path, working_directory);
  if (!absolute) return std::unexpected(es::new_internal_error<RepositoryError>("Invalid repository path"));
  auto config = load_repository_config_for_path(*absolute);
  if (!config) return std::unexpected(es::new_internal_error<RepositoryError>("Invalid repository path"));
  return config->remote_url.value_or("");
}

}  // namespace murv::revision
