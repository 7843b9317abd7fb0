#pragma once
// Whether a working-tree file still holds what a node records: decided from size, the
// recorded modification time and the node's hash where possible, by the stored content
// otherwise.

#include <cstdint>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/fs/filesystem_provider.hpp"
#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/object/compare_file.hpp"

namespace murv::revision {

// 0 and 1 read as unchanged, 3 and 4 as modified.
enum class FileCheck : std::uint8_t {
  MtimeUnchanged = 0,
  ContentIdentical = 1,
  Unreadable = 2,
  SizeDiffers = 3,
  ContentDiffers = 4,
};

enum class FileComparison : std::uint8_t { Identical, Different, Unreadable };

// The file's content against the content stored under `address`. A file that cannot be
// opened (a link, a FIFO, missing) is Unreadable, not a failure.
base::Task<FsResult<FileComparison>> compare_file_to_node(const FilesystemOperation& op,
                                                          RepositoryContextHandle repository, std::string path,
                                                          KnownHash digest, Address address, std::uint64_t size);

// `recorded_mtime` is the path's file-mtime record (0 when there is none, it cannot be read,
// or the caller skips it).
base::Task<FsResult<FileCheck>> check_file_against_node(std::uint64_t mtime, std::uint64_t size,
                                                        RepositoryContextHandle repository, const Node& node,
                                                        std::string path, const FilesystemOperation& op,
                                                        KnownHash digest, std::uint64_t recorded_mtime);

}  // namespace murv::revision
