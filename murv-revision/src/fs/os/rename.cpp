#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/fs/os/tree_job.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"

namespace murv::revision {

namespace {

constexpr std::string_view kLogTarget = "murv_revision::fs::os";

using Tree = std::shared_ptr<const platform::TreeRoot>;

base::Task<io::IoResult<std::vector<std::string>>> list_all_names(Tree tree, std::string directory) {
  auto pending_1 = run_tree_job([tree, directory]() -> io::IoResult<std::vector<std::string>> {
    auto listing = platform::DirectoryListing::open(*tree, directory);
    if (!listing) return std::unexpected(listing.error());
    std::vector<platform::RawEntry> entries;
    for (;;) {
      auto more = listing->next_batch(entries, 256);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries) names.push_back(std::move(entry.name));
    return names;
  });
  co_return co_await std::move(pending_1);
}

}  // namespace

base::Task<io::IoResult<void>> rename_with_fallback(Tree tree, std::string from, std::string to) {
  const auto from_native = tree->native(from).native();
  const auto to_native = tree->native(to).native();
  MURV_LOG_DEBUG(kLogTarget, "Try rename {} -> {}", from_native, to_native);
  auto pending_2 = run_tree_job([tree, from, to] { return platform::rename_entry(*tree, from, to); });
  auto renamed = co_await std::move(pending_2);
  if (renamed) {
    MURV_LOG_DEBUG(kLogTarget, "Renamed {} -> {}", from_native, to_native);
    co_return io::IoResult<void>{};
  }
  // Neither entry is followed if it is a link: a link is moved as itself.
  auto pending_3 = run_tree_job([tree, from] { return platform::entry_metadata(*tree, from, FinalLink::Keep); });
  auto source = co_await std::move(pending_3);
  if (!source) co_return std::unexpected(std::move(source.error()));
  auto pending_4 = run_tree_job([tree, to] { return platform::entry_metadata(*tree, to, FinalLink::Keep); });
  auto target = co_await std::move(pending_4);
  if (!target && target.error().kind() != io::IoErrorKind::NotFound) co_return std::unexpected(std::move(target.error()));
  const bool target_exists = target.has_value();
  if (target_exists && source->is_dir() != target->is_dir()) {
    co_return std::unexpected(
        io::IoError::from_kind(io::IoErrorKind::Unsupported, "Unable to rename, file/directory mismatch"));
  }

  if (!source->is_file()) {
    if (!target_exists) {
      auto pending_5 = run_tree_job([tree, to] { return platform::create_directories(*tree, to); });
      auto created = co_await std::move(pending_5);
      if (!created) co_return created;
    }
    auto names = co_await list_all_names(tree, from);
    if (!names) co_return std::unexpected(std::move(names.error()));
    for (const std::string& name : *names) {
      auto moved = co_await rename_with_fallback(tree, platform::join_tree_path(from, name),
                                                 platform::join_tree_path(to, name));
      if (!moved) co_return moved;
    }
    auto pending_6 = run_tree_job([tree, from] { return platform::remove_tree(*tree, from); });
    auto removed = co_await std::move(pending_6);
    if (!removed) co_return removed;
    MURV_LOG_DEBUG(kLogTarget, "Renamed {} -> {}", from_native, to_native);
    co_return io::IoResult<void>{};
  }

  if (target_exists) {
    auto pending_7 = run_tree_job([tree, to] { return platform::remove_entry(*tree, to); });
    auto removed = co_await std::move(pending_7);
    if (!removed) co_return removed;
    auto pending_8 = run_tree_job([tree, from, to] { return platform::rename_entry(*tree, from, to); });
    auto again = co_await std::move(pending_8);
    if (again) co_return io::IoResult<void>{};
  }
  MURV_LOG_DEBUG(kLogTarget, "Copying {} -> {}, no rename carries it", from_native, to_native);
  auto pending_9 = run_tree_job([tree, from, to] { return platform::copy_file(*tree, from, to); });
  auto copied = co_await std::move(pending_9);
  if (!copied) co_return std::unexpected(std::move(copied.error()));
  auto pending_10 = run_tree_job([tree, from] { return platform::remove_entry(*tree, from); });
  auto deleted = co_await std::move(pending_10);
  if (!deleted) co_return deleted;
  MURV_LOG_DEBUG(kLogTarget, "Renamed {} -> {}", from_native, to_native);
  co_return io::IoResult<void>{};
}

base::Task<FsResult<void>> rename_path(FilesystemOperation& op, std::string from, std::string to) {
  op.mark_changed();
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto moved = co_await rename_with_fallback(*tree, std::move(from), std::move(to));
  if (!moved) co_return std::unexpected(io_error_to_internal(std::move(moved.error())));
  co_return FsResult<void>{};
}

}  // namespace murv::revision
