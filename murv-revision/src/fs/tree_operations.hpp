#pragma once
// The operations of a FilesystemOperation. Every one works below the operation's
// root and never through a symbolic link (see platform/tree_access.hpp). Those
// that change or may change the working tree set the change mark first, whatever
// their outcome.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-revision/src/fs/file_kind.hpp"
#include "murv-revision/src/fs/filesystem_provider.hpp"

namespace murv::revision {

using platform::FinalLink;

// File information: a link reads as NotExist, so does a path that is missing, refused,
// or a device, FIFO or socket. With FinalLink::Follow a final link inside the tree is
// answered for its target; one that leads out of the tree reads as NotExist.
base::Task<FsResult<FileKind>> query_file_info_os(const FilesystemOperation& op, std::string path,
                                                  FinalLink link = FinalLink::Follow);
base::Task<FsResult<FileKind>> get_file_info(const FilesystemOperation& op, std::string path,
                                             FinalLink link = FinalLink::Follow);

base::Task<FsResult<void>> create_directory(FilesystemOperation& op, std::string path);
base::Task<FsResult<void>> ensure_directory(FilesystemOperation& op, std::string path);
// Changes nothing on disk: the stored formats keep no executable bit the OS provider could apply.
base::Task<FsResult<void>> set_executable(FilesystemOperation& op, std::string path, bool executable);
// Brings a file's executable flag in line with bit 0 of `node_mode`, where the flag is known.
base::Task<FsResult<void>> apply_executable_bit(FilesystemOperation& op, std::string path, std::uint32_t node_mode,
                                                const FileKind& current);

// Whether the last component exists with exactly this spelling (an undetermined answer is no).
base::Task<bool> exists_with_exact_case(const FilesystemOperation& op, std::string path);

inline constexpr std::uint64_t kWholeFileLimit = 8388608;
base::Task<FsResult<void>> write_file_bytes(FilesystemOperation& op, std::string path,
                                            std::shared_ptr<const std::vector<std::byte>> bytes);
base::Task<FsResult<void>> copy_path(FilesystemOperation& op, std::string source, std::string target);

base::Task<FsResult<void>> rename_path(FilesystemOperation& op, std::string from, std::string to);
// The rename with its fallbacks, on I/O errors (below the provider boundary).
base::Task<io::IoResult<void>> rename_with_fallback(std::shared_ptr<const platform::TreeRoot> tree, std::string from,
                                                    std::string to);

// A file, a link or an empty directory; an absent path is removed already.
base::Task<FsResult<void>> remove_path(FilesystemOperation& op, std::string path);
// A file, a link or a whole tree.
base::Task<FsResult<void>> remove_with_write_permission(FilesystemOperation& op, std::string path);

// An open directory handed out one entry at a time. Links, devices, FIFOs and sockets
// are left out, so are entries whose metadata cannot be read.
class DirectoryEntryStream {
 public:
  DirectoryEntryStream(DirectoryEntryStream&&) noexcept;
  DirectoryEntryStream& operator=(DirectoryEntryStream&&) noexcept;
  ~DirectoryEntryStream();

  // The next entry, none at the end, or an error for one entry whose name is not text
  // (the stream stays usable).
  base::Task<FsResult<std::optional<DirectoryEntry>>> next();

  struct State;

 private:
  friend base::Task<FsResult<DirectoryEntryStream>> list_directory(const FilesystemOperation&, std::string);
  explicit DirectoryEntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

base::Task<FsResult<DirectoryEntryStream>> list_directory(const FilesystemOperation& op, std::string directory);
// The next entry of the stream.
inline base::Task<FsResult<std::optional<DirectoryEntry>>> list_directory_entries(DirectoryEntryStream& stream) {
  return stream.next();
}
// The names in `directory` whose name hash equals that of `name`, in listing order.
base::Task<FsResult<std::vector<std::string>>> list_case_variants(const FilesystemOperation& op, std::string directory,
                                                                  std::string name);

// The path as the file system spells it, component by component, below `base`.
// `known` maps already resolved prefixes (as requested) to their spelling on disk.
base::Task<io::IoResult<std::string>> find_case_variations(const FilesystemOperation& op, std::string base,
                                                           std::string find_path,
                                                           const std::map<std::string, std::string>* known = nullptr);

}  // namespace murv::revision
