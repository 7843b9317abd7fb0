#include <fmt/format.h>

#include "murv-revision/src/fs/os/tree_job.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"

namespace murv::revision {

namespace {

// Kinds that mean "nothing usable at the path" rather than a failure. A link that
// would lead out of the tree or loops is refused by the lookup: nothing usable either.
bool reads_as_absent(const io::IoError& error) {
  switch (error.kind()) {
    case io::IoErrorKind::NotFound:
    case io::IoErrorKind::PermissionDenied:
    case io::IoErrorKind::NotADirectory:
    case io::IoErrorKind::CrossesDevices:
    case io::IoErrorKind::FilesystemLoop:
      return true;
    default:
      return false;
  }
}

}  // namespace

base::Task<FsResult<FileKind>> query_file_info_os(const FilesystemOperation& op, std::string path, FinalLink link) {
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto pending_1 = run_tree_job(
      [tree = *tree, path = std::move(path), link] { return platform::entry_metadata(*tree, path, link); });
  auto metadata = co_await std::move(pending_1);
  if (!metadata) {
    if (reads_as_absent(metadata.error())) co_return FileKind::not_exist();
    co_return std::unexpected(io_error_to_internal(std::move(metadata.error())));
  }
  co_return file_kind_from_metadata(*metadata);
}

base::Task<FsResult<FileKind>> get_file_info(const FilesystemOperation& op, std::string path, FinalLink link) {
  co_return co_await query_file_info_os(op, std::move(path), link);
}

base::Task<FsResult<void>> create_directory(FilesystemOperation& op, std::string path) {
  op.mark_changed();
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto pending_2 = run_tree_job(
      [tree = *tree, path = std::move(path)] { return platform::create_directories(*tree, path); });
  auto created = co_await std::move(pending_2);
  if (!created) co_return std::unexpected(io_error_to_internal(std::move(created.error())));
  co_return FsResult<void>{};
}

base::Task<FsResult<void>> ensure_directory(FilesystemOperation& op, std::string path) {
  co_return error_set::add_error_context<FilesystemError>(co_await create_directory(op, std::move(path)));
}

base::Task<FsResult<void>> set_executable(FilesystemOperation& op, std::string, bool) {
  op.mark_changed();
  co_return FsResult<void>{};
}

base::Task<FsResult<void>> apply_executable_bit(FilesystemOperation& op, std::string path, std::uint32_t node_mode,
                                                const FileKind& current) {
  if (!current.is_file() || !current.executable.has_value()) co_return FsResult<void>{};
  const bool wanted = (node_mode & 1) != 0;
  if (*current.executable == wanted) co_return FsResult<void>{};
  const std::string shown = path;
  co_return error_set::add_error_context<FilesystemError>(
      co_await set_executable(op, std::move(path), wanted),
      error_set::context_fmt("Failed to set the executable bit of {}", shown));
}

base::Task<bool> exists_with_exact_case(const FilesystemOperation& op, std::string path) {
  const auto& tree = op.tree();
  if (!tree) co_return false;
  auto pending_3 = run_tree_job(
      [tree = *tree, path = std::move(path)] { return platform::exists_with_exact_spelling(*tree, path); });
  auto exact = co_await std::move(pending_3);
  co_return exact.value_or(false);
}

}  // namespace murv::revision
