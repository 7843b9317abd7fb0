#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/fs/os/tree_job.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"

namespace murv::revision {

namespace {

constexpr std::string_view kLogTarget = "murv_revision::util::fs";

using Tree = std::shared_ptr<const platform::TreeRoot>;

enum class Removal : std::uint8_t { EntryOnly, WholeTree };

// One removal and, when it is refused, one more after the owner's write permission is
// given back. Links are looked at and removed as themselves, never followed.
base::Task<io::IoResult<void>> remove_with_retry(Tree tree, std::string path, Removal removal) {
  auto pending_1 = run_tree_job([tree, path] { return platform::entry_metadata(*tree, path, FinalLink::Keep); });
  auto metadata = co_await std::move(pending_1);
  if (!metadata) {
    if (removal == Removal::EntryOnly && metadata.error().kind() != io::IoErrorKind::NotFound) {
      MURV_LOG_DEBUG(kLogTarget, "Delete metadata query failed for {}: {}", path, metadata.error().to_string());
    }
    co_return io::IoResult<void>{};
  }
  const bool directory = metadata->is_dir();
  auto remove_once = [tree, path, directory, removal] {
    if (directory && removal == Removal::WholeTree) return platform::remove_tree(*tree, path);
    return platform::remove_entry(*tree, path);
  };
  auto pending_2 = run_tree_job(remove_once);
  auto first = co_await std::move(pending_2);
  if (first || first.error().kind() == io::IoErrorKind::NotFound) co_return io::IoResult<void>{};
  const char* what = directory ? "directory" : "file";
  MURV_LOG_DEBUG(kLogTarget, "Error deleting {} {}: {}' - retry after setting write permission", what, path,
                 first.error().to_string());
  auto pending_3 = run_tree_job([tree, path] { return platform::clear_read_only(*tree, path); });
  co_await std::move(pending_3);
  auto pending_4 = run_tree_job(remove_once);
  auto second = co_await std::move(pending_4);
  if (second || second.error().kind() == io::IoErrorKind::NotFound) co_return io::IoResult<void>{};
  MURV_LOG_DEBUG(kLogTarget, "Error deleting {} with write permissions {}: {}", what, path, second.error().to_string());
  co_return second;
}

base::Task<FsResult<void>> remove_in_tree(FilesystemOperation& op, std::string path, Removal removal) {
  op.mark_changed();
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto removed = co_await remove_with_retry(*tree, std::move(path), removal);
  if (!removed) co_return std::unexpected(io_error_to_internal(std::move(removed.error())));
  co_return FsResult<void>{};
}

}  // namespace

base::Task<FsResult<void>> remove_path(FilesystemOperation& op, std::string path) {
  co_return co_await remove_in_tree(op, std::move(path), Removal::EntryOnly);
}

base::Task<FsResult<void>> remove_with_write_permission(FilesystemOperation& op, std::string path) {
  co_return co_await remove_in_tree(op, std::move(path), Removal::WholeTree);
}

}  // namespace murv::revision
