#pragma once
// Blocking calls on the entries of one working tree, every one relative to the
// tree's root directory. A path is "/"-separated text below the root; no call
// resolves a symbolic link on the way to an entry, and none writes, removes or
// opens through a link: a link is only ever read, renamed or removed as itself.
// So nothing done here reaches outside the root, whatever links the tree holds.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/path_metadata.hpp"
#include "murv-io/src/platform/file_system.hpp"

namespace murv::revision::platform {

using io::IoError;
using io::IoResult;
using io::PathMetadata;
using io::platform::Fd;

// Whether a query looks at a final link itself or at what it names. Following
// stays inside the tree: a link whose target lies outside reads as refused.
enum class FinalLink : std::uint8_t { Keep, Follow };

// What a directory listing reports of one entry, without following it.
enum class EntryType : std::uint8_t { Directory, File, Link, Special };

struct RawEntry {
  std::string name;
  EntryType type = EntryType::File;
  // Present for files (size, times, mode); absent for the other types.
  std::optional<PathMetadata> metadata;
};

// The open root of a working tree.
class TreeRoot {
 public:
  // Opens `root` (which may itself be reached through links: it is the caller's choice).
  static IoResult<std::shared_ptr<const TreeRoot>> open(const std::filesystem::path& root);

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

  // The absolute spelling of a tree path, for messages.
  std::filesystem::path native(std::string_view relative) const;

 private:
  TreeRoot(std::filesystem::path path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  Fd fd_;
};

// A directory of the tree opened for *at calls, and the last component of a path in it.
struct ParentAndLeaf {
  Fd parent;
  std::string leaf;
};

// Opens the directory at `relative` ("" is the root itself).
IoResult<Fd> open_directory(const TreeRoot& root, std::string_view relative);
// Opens the parent of `relative`; the path must name an entry below the root.
IoResult<ParentAndLeaf> open_parent(const TreeRoot& root, std::string_view relative);

IoResult<PathMetadata> entry_metadata(const TreeRoot& root, std::string_view relative, FinalLink link);
// Yes when the last component exists with exactly this spelling; none when it cannot tell.
std::optional<bool> exists_with_exact_spelling(const TreeRoot& root, std::string_view relative);

// Creates the directory and its missing parents; an existing directory is success.
IoResult<void> create_directories(const TreeRoot& root, std::string_view relative);
// Creates or empties the file and writes `content` whole. A link at the path is refused.
IoResult<PathMetadata> write_whole_file(const TreeRoot& root, std::string_view relative,
                                        std::span<const std::byte> content);
// Copies a regular file onto `to` (replacing a file there), keeping its mode and times.
IoResult<std::uint64_t> copy_file(const TreeRoot& root, std::string_view from, std::string_view to);
IoResult<void> rename_entry(const TreeRoot& root, std::string_view from, std::string_view to);
// A file, a link (as itself) or an empty directory.
IoResult<void> remove_entry(const TreeRoot& root, std::string_view relative);
// A directory with everything below it; links inside are removed, never entered.
IoResult<void> remove_tree(const TreeRoot& root, std::string_view relative);
// Gives the owner write permission back (the read-only attribute cleared).
IoResult<void> clear_read_only(const TreeRoot& root, std::string_view relative);

// Every entry of a directory in the order the file system lists them ("." and ".."
// left out). Files carry their metadata; an entry whose metadata cannot be read
// (gone since it was listed, for one) is left out.
class DirectoryListing {
 public:
  static IoResult<DirectoryListing> open(const TreeRoot& root, std::string_view relative);
  DirectoryListing(DirectoryListing&&) noexcept;
  DirectoryListing& operator=(DirectoryListing&&) noexcept;
  ~DirectoryListing();

  // Up to `limit` entries appended to `out`; false once the listing has ended.
  IoResult<bool> next_batch(std::vector<RawEntry>& out, std::size_t limit);

 private:
  explicit DirectoryListing(void* dir) : dir_(dir) {}
  void* dir_ = nullptr;  // DIR*
};

// The joined tree path, without a separator when either side is empty.
std::string join_tree_path(std::string_view directory, std::string_view name);

}  // namespace murv::revision::platform
