#pragma once
// One working-tree directory as the scan sees it: every file and folder in it, with
// what must not be scanned left out and reported. Links are neither listed nor
// followed; FIFOs, sockets and devices are skipped with a warning; a folder that
// cannot be read is reported and marked, so its contents never pass for deleted;
// two names that differ only in letter case are both kept and reported as a
// case collision (the repository compares names without regard to case).

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/fs/filesystem_provider.hpp"

namespace murv::revision {

struct ScanEntry {
  enum class Kind : std::uint8_t { Directory, File };
  std::string name;
  Kind kind = Kind::File;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // milliseconds since 1970
  std::uint32_t mode = 0;   // the permission bits as the file system keeps them
  std::uint64_t name_hash = 0;
  // Another entry of this directory folds to the same name.
  bool case_collision = false;

  bool is_directory() const { return kind == Kind::Directory; }
};

enum class ScanWarningKind : std::uint8_t {
  SkippedSpecialFile,  // a FIFO, socket or device
  UnreadableFolder,
  CaseCollision,       // `names` holds every spelling, in listing order
  UnusableName,        // a name that is not text
};

struct ScanWarning {
  ScanWarningKind kind;
  std::string path;  // the entry's path; for a case collision its folder's
  std::vector<std::string> names;

  friend bool operator==(const ScanWarning&, const ScanWarning&) = default;
};

// The warnings of one scan, from all of its tasks. Taken only when something is skipped.
class ScanWarnings {
 public:
  void add(ScanWarning warning);
  std::vector<ScanWarning> take();

 private:
  std::mutex mutex_;
  std::vector<ScanWarning> warnings_;
};

struct DirectoryScanListing {
  std::vector<ScanEntry> entries;  // listing order
  bool unreadable = false;
};

// Names that the scan never lists: the repository's own folders.
bool is_repository_folder_name(std::string_view name);

// Lists `directory` (a tree path) for the scan, on the calling task's thread. Only a
// failure other than a refused or vanished folder fails the listing.
base::Task<FsResult<DirectoryScanListing>> list_scan_directory(const FilesystemOperation& op, std::string directory,
                                                              ScanWarnings& warnings);

// Whether `directory`/`name` holds a repository's own folder (a nested working copy).
base::Task<bool> is_nested_repository(const FilesystemOperation& op, std::string directory, std::string name);

}  // namespace murv::revision
