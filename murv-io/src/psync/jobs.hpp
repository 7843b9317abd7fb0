#pragma once
// The bodies of the driver's pool jobs: blocking, run on a pool thread, one
// call each. Both back ends run them unchanged, except the positional reads
// and writes of open files, which the completion back end issues itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "murv-io/src/bytes/shared_bytes.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/open_options.hpp"
#include "murv-io/src/file/path_metadata.hpp"
#include "murv-io/src/file/write_source.hpp"
#include "murv-io/src/platform/file_system.hpp"

namespace murv::io::jobs {

// The largest file or buffer that one whole-file call moves.
inline constexpr std::uint64_t kWholeFileLimit = 8388608;
IoError whole_file_limit_error(std::uint64_t size);

IoResult<SharedBytes> read_file(const std::filesystem::path& path);
IoResult<PathMetadata> write_file(const std::filesystem::path& path, SharedBytes data, bool sync);
IoResult<void> write_file_with_options(const std::filesystem::path& path, const OpenOptions& options,
                                       WriteSource source, bool sync);
IoResult<void> write_file_atomic(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                 const OpenOptions& options, WriteSource source, bool sync_folder = true);

struct OpenedHead {
    PathMetadata metadata;
    platform::Fd fd;
    SharedBytes content;
};
IoResult<OpenedHead> read_open_file(const std::filesystem::path& path, const OpenOptions& options,
                                    std::uint64_t limit);

// Positional loops on an open descriptor.
IoResult<SharedBytes> read_exact_at(int fd, std::uint64_t length, std::uint64_t offset);
IoResult<void> read_exact_into(int fd, std::span<std::byte> destination, std::uint64_t offset);
// Reads until the destination is full or the file ends; the count read.
IoResult<std::size_t> read_at(int fd, std::span<std::byte> destination, std::uint64_t offset);
IoResult<void> write_all_at(int fd, std::span<const std::byte> data, std::uint64_t offset);

// How far a read got from the page cache alone, on the calling thread.
struct CachedFill {
    std::size_t done = 0;  // bytes filled from the start of the destination
    bool at_end = false;   // the file ends at `done`
    std::optional<IoError> error;
};
// Reads of at most this many bytes are first tried from the page cache: longer
// ones would keep a runtime worker copying for too long.
inline constexpr std::size_t kCachedReadLimit = std::size_t{4} << 20;
// Fills what the page cache holds of `destination` without waiting for the
// device; stops at the first part that would wait.
CachedFill fill_from_cache(int fd, std::span<std::byte> destination, std::uint64_t offset);

}  // namespace murv::io::jobs
