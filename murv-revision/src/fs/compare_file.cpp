#include "murv-revision/src/fs/compare_file.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "murv-revision/src/fs/os/tree_job.hpp"

namespace murv::revision {

namespace {

bool is_zero_hash(const storage::Hash& hash) {
  return std::all_of(hash.begin(), hash.end(), [](auto byte) { return byte == 0; });
}

}  // namespace

base::Task<FsResult<FileComparison>> compare_file_to_node(const FilesystemOperation& op,
                                                          RepositoryContextHandle repository, std::string path,
                                                          KnownHash digest, Address address, std::uint64_t size) {
  const auto& tree = op.tree();
  if (!tree) co_return FileComparison::Unreadable;
  auto job = run_tree_job([tree = *tree, path = std::move(path)] { return platform::open_file_for_reading(*tree, path); });
  auto opened = co_await std::move(job);
  if (!opened) co_return FileComparison::Unreadable;
  // The comparison reads through the descriptor opened below the root, so no link on the
  // way can lead it out of the tree.
  auto file = std::make_shared<platform::Fd>(std::move(*opened));
  const std::filesystem::path through = fmt::format("/proc/self/fd/{}", file->get());
  auto compared = co_await compare_file_with_object(std::move(repository), size, through, digest, address);
  if (!compared) {
    auto failure = error_set::add_error_context<FilesystemError>(std::move(compared),
                                                                 "Failed to compare the file to stored content");
    co_return std::unexpected(std::move(failure).error());
  }
  switch (*compared) {
    case ContentComparison::Same:
      co_return FileComparison::Identical;
    case ContentComparison::FileUnreadable:
      co_return FileComparison::Unreadable;
    default:
      co_return FileComparison::Different;
  }
}

base::Task<FsResult<FileCheck>> check_file_against_node(std::uint64_t mtime, std::uint64_t size,
                                                        RepositoryContextHandle repository, const Node& node,
                                                        std::string path, const FilesystemOperation& op,
                                                        KnownHash digest, std::uint64_t recorded_mtime) {
  if (size != node.size) co_return FileCheck::SizeDiffers;
  if (mtime == recorded_mtime) co_return FileCheck::MtimeUnchanged;
  const bool zero_hash = is_zero_hash(node.address.hash);
  if (size == 0) co_return zero_hash ? FileCheck::ContentIdentical : FileCheck::ContentDiffers;
  if (zero_hash) co_return FileCheck::ContentDiffers;
  if (size <= kKnownHashLimit && digest.validity == 0) {
    co_return digest.hash == node.address.hash ? FileCheck::ContentIdentical : FileCheck::ContentDiffers;
  }
  auto compared = co_await compare_file_to_node(op, std::move(repository), std::move(path), digest, node.address, size);
  if (!compared) {
    auto failure =
        error_set::add_error_context<FilesystemError>(std::move(compared), "Failed to compare the file to the node");
    co_return std::unexpected(std::move(failure).error());
  }
  switch (*compared) {
    case FileComparison::Identical:
      co_return FileCheck::ContentIdentical;
    case FileComparison::Different:
      co_return FileCheck::ContentDiffers;
    default:
      co_return FileCheck::Unreadable;
  }
}

}  // namespace murv::revision
