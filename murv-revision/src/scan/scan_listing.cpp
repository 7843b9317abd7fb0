#include "murv-revision/src/scan/scan_listing.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/ranges.h>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/fs/file_kind.hpp"
#include "murv-revision/src/fs/os/tree_job.hpp"
#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {

namespace {

constexpr std::string_view kLogTarget = "murv_revision::scan";
constexpr std::size_t kListingBatch = 256;

using RawEntries = std::vector<platform::RawEntry>;

io::IoResult<RawEntries> read_whole_directory(const platform::TreeRoot& tree, const std::string& directory) {
  auto listing = platform::DirectoryListing::open(tree, directory);
  if (!listing) return std::unexpected(listing.error());
  RawEntries entries;
  for (;;) {
    auto more = listing->next_batch(entries, kListingBatch);
    if (!more) return std::unexpected(more.error());
    if (!*more) return entries;
  }
}

bool is_refused(const io::IoError& error) { return error.kind() == io::IoErrorKind::PermissionDenied; }

// The folder is gone, or something that is not a folder stands in its place.
bool is_vanished(const io::IoError& error) {
  switch (error.kind()) {
    case io::IoErrorKind::NotFound:
    case io::IoErrorKind::NotADirectory:
    case io::IoErrorKind::FilesystemLoop:
      return true;
    default:
      return false;
  }
}

void mark_case_collisions(const std::string& directory, std::vector<ScanEntry>& entries, ScanWarnings& warnings) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].name_hash < entries[b].name_hash; });
  for (std::size_t run = 0; run < order.size();) {
    std::size_t end = run + 1;
    while (end < order.size() && entries[order[end]].name_hash == entries[order[run]].name_hash) ++end;
    if (end - run > 1) {
      std::vector<std::size_t> members(order.begin() + run, order.begin() + end);
      std::sort(members.begin(), members.end());  // listing order
      std::vector<std::string> names;
      for (std::size_t member : members) {
        // Equal hashes of names that do not fold alike would be a hash collision, not a case one.
        if (!node_names_match(entries[member].name, entries[members.front()].name)) continue;
        entries[member].case_collision = true;
        names.push_back(entries[member].name);
      }
      if (names.size() > 1) {
        MURV_LOG_WARN(kLogTarget, "Names in {} differ only in letter case: {}", directory.empty() ? "." : directory,
                      fmt::join(names, ", "));
        warnings.add(ScanWarning{ScanWarningKind::CaseCollision, directory, std::move(names)});
      } else {
        for (std::size_t member : members) entries[member].case_collision = false;
      }
    }
    run = end;
  }
}

}  // namespace

void ScanWarnings::add(ScanWarning warning) {
  std::lock_guard lock(mutex_);
  warnings_.push_back(std::move(warning));
}

std::vector<ScanWarning> ScanWarnings::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(warnings_, {});
}

bool is_repository_folder_name(std::string_view name) { return name == ".murv" || name == ".oxt"; }

base::Task<FsResult<DirectoryScanListing>> list_scan_directory(const FilesystemOperation& op, std::string directory,
                                                              ScanWarnings& warnings) {
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  // Listed on this task's thread: a folder's listing is a short run of calls, and handing
  // each folder to the I/O pool and back cost the scan more than the listing itself.
  auto raw = read_whole_directory(**tree, directory);
  DirectoryScanListing listing;
  if (!raw) {
    if (is_refused(raw.error())) {
      MURV_LOG_WARN(kLogTarget, "Cannot read folder {}: {}", directory.empty() ? "." : directory,
                    raw.error().to_string());
      warnings.add(ScanWarning{ScanWarningKind::UnreadableFolder, directory, {}});
      listing.unreadable = true;
      co_return listing;
    }
    if (is_vanished(raw.error())) co_return listing;
    co_return std::unexpected(io_error_to_internal(std::move(raw.error())));
  }
  listing.entries.reserve(raw->size());
  for (platform::RawEntry& entry : *raw) {
    if (is_repository_folder_name(entry.name)) continue;
    switch (entry.type) {
      case platform::EntryType::Link:
        continue;  // stored as a link elsewhere, never followed by the scan
      case platform::EntryType::Special: {
        std::string path = platform::join_tree_path(directory, entry.name);
        MURV_LOG_WARN(kLogTarget, "Skipping {}: not a regular file, folder or link", path);
        warnings.add(ScanWarning{ScanWarningKind::SkippedSpecialFile, std::move(path), {}});
        continue;
      }
      default:
        break;
    }
    if (!error_set::is_valid_utf8(entry.name)) {
      std::string path = platform::join_tree_path(directory, entry.name);
      MURV_LOG_WARN(kLogTarget, "Skipping an entry of {} whose name is not text", directory.empty() ? "." : directory);
      warnings.add(ScanWarning{ScanWarningKind::UnusableName, std::move(path), {}});
      continue;
    }
    ScanEntry scanned;
    scanned.name_hash = compute_name_hash(entry.name);
    scanned.name = std::move(entry.name);
    if (entry.type == platform::EntryType::Directory) {
      scanned.kind = ScanEntry::Kind::Directory;
    } else {
      scanned.kind = ScanEntry::Kind::File;
      scanned.size = entry.metadata->size;
      scanned.mtime = file_time_to_unix_ms(entry.metadata->last_write_time);
      scanned.mode = entry.metadata->mode & 07777;
    }
    listing.entries.push_back(std::move(scanned));
  }
  mark_case_collisions(directory, listing.entries, warnings);
  co_return listing;
}

base::Task<bool> is_nested_repository(const FilesystemOperation& op, std::string directory, std::string name) {
  const auto& tree = op.tree();
  if (!tree) co_return false;
  std::string path = platform::join_tree_path(platform::join_tree_path(directory, name), ".murv");
  auto job = run_tree_job([tree = *tree, path = std::move(path)] {
    return platform::entry_metadata(*tree, path, platform::FinalLink::Keep);
  });
  auto metadata = co_await std::move(job);
  co_return metadata.has_value() && metadata->is_dir();
}

}  // namespace murv::revision
