#include <fmt/format.h>

#include "murv-revision/src/fs/os/tree_job.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"

namespace murv::revision {

base::Task<FsResult<void>> write_file_bytes(FilesystemOperation& op, std::string path,
                                            std::shared_ptr<const std::vector<std::byte>> bytes) {
  op.mark_changed();
  if (bytes->size() > kWholeFileLimit) {
    co_return std::unexpected(io_error_to_internal(io::IoError::from_kind(
        io::IoErrorKind::InvalidInput,
        fmt::format("{} bytes exceeds the {} byte whole-file limit; open the file and use read_exact_at or "
                    "write_all_at",
                    bytes->size(), kWholeFileLimit))));
  }
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto pending_1 = run_tree_job([tree = *tree, path = std::move(path), bytes = std::move(bytes)] {
    return platform::write_whole_file(*tree, path, std::span<const std::byte>(*bytes));
  });
  auto written = co_await std::move(pending_1);
  if (!written) co_return std::unexpected(io_error_to_internal(std::move(written.error())));
  co_return FsResult<void>{};
}

base::Task<FsResult<void>> copy_path(FilesystemOperation& op, std::string source, std::string target) {
  op.mark_changed();
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto pending_2 = run_tree_job([tree = *tree, source = std::move(source), target = std::move(target)] {
    return platform::copy_file(*tree, source, target);
  });
  auto copied = co_await std::move(pending_2);
  if (!copied) co_return std::unexpected(io_error_to_internal(std::move(copied.error())));
  co_return FsResult<void>{};
}

}  // namespace murv::revision
