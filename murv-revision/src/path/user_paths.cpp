#include "murv-revision/src/path/user_paths.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/context/execution_context.hpp"

namespace murv::revision {
namespace {

void report_ignored(std::string_view text) {
  auto context = try_current_revision_context();
  if (!context) return;
  context->emit(MurvEvent{kPathIgnoreEventKind,
                          PathIgnoreEvent{text.empty() ? std::nullopt : std::optional<std::string>(text)}});
}

PathResult<RepoPath> relative_to(const std::filesystem::path& root, std::string_view text) {
  auto context = try_current_revision_context();
  std::optional<std::string_view> working_directory;
  if (context && context->globals().working_directory) working_directory = *context->globals().working_directory;
  OwnedRepoPath owned = MURV_TRY(relative_repo_path(root.native(), text, working_directory));
  return into_shared_repo_path(std::move(owned));
}

}  // namespace

PathResult<std::filesystem::path> into_working_tree_path(const RepositoryContext& repository) {
  if (!repository.working_tree) return error_set::fail_text("repository context has no working-tree path");
  return *repository.working_tree;
}

PathResult<std::vector<RepoPath>> next_path_target(const RepositoryContext& repository,
                                                   const std::vector<std::optional<std::string>>& user_paths) {
  std::filesystem::path root = MURV_TRY(into_working_tree_path(repository));
  std::vector<RepoPath> paths;
  paths.reserve(user_paths.size());
  for (const auto& user_path : user_paths) {
    const std::string_view text = user_path ? std::string_view(*user_path) : std::string_view();
    auto relative = relative_to(root, text);
    if (!relative) {
      report_ignored(text);
      MURV_LOG_DEBUG("murv_revision::path", "Ignoring invalid path: {}", text);
      continue;
    }
    MURV_LOG_DEBUG("murv_revision::path", "User path [{}] transformed to relative path [{}] in repository {}", text,
                   relative->text(), repository.repository_text.empty() ? "<unset>" : repository.repository_text);
    paths.push_back(std::move(*relative));
  }
  return paths;
}

std::optional<RepoPath> resolve_user_path(const RepositoryContext& repository,
                                          const std::optional<std::string>& user_path) {
  if (!repository.working_tree) return std::nullopt;
  const std::string_view text = user_path ? std::string_view(*user_path) : std::string_view();
  auto relative = relative_to(*repository.working_tree, text);
  if (!relative) {
    report_ignored(text);
    MURV_LOG_DEBUG("murv_revision::file::stage", "Ignoring invalid path: {}", text);
    return std::nullopt;
  }
  return std::move(*relative);
}

}  // namespace murv::revision
