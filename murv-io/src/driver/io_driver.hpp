#pragma once
// The process-wide asynchronous file and directory driver. Every operation is
// a coroutine that does nothing until awaited, copies its arguments, and runs
// its system calls as one job on the driver's I/O pool; on the "iocp" back end
// positional reads and writes of open files are requests on a completion queue
// instead. Failures are the system's errors, unchanged (IoError).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "murv-io/src/bytes/shared_bytes.hpp"
#include "murv-io/src/dir/dir_reader.hpp"
#include "murv-io/src/driver/config.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/driver_file.hpp"
#include "murv-io/src/file/open_options.hpp"
#include "murv-io/src/file/path_metadata.hpp"
#include "murv-io/src/file/write_source.hpp"

namespace murv::io {

class IoPool;
struct CompletionPort;

// The largest file or buffer that read_file and write_file move in one call.
inline constexpr std::uint64_t WHOLE_FILE_LIMIT = 8388608;

struct OpenedFile {
    PathMetadata metadata;
    DriverFile file;
    // The first min(size, limit) bytes.
    SharedBytes content;
};

struct CompletionCounters {
    std::uint64_t in_flight = 0;
    std::uint64_t submitted = 0;
    std::uint64_t completed_inline = 0;
    std::uint64_t completed_by_port = 0;
};

class IoDriver : public std::enable_shared_from_this<IoDriver> {
public:
    // Builds a driver for `config` on `pool`. Never fails: a completion back end
    // that cannot be set up (the kernel refusing io_uring included) appends its
    // line to `report` and the driver runs on "psync".
    static std::shared_ptr<IoDriver> create(const DriverConfig& config, std::shared_ptr<IoPool> pool,
                                            std::string& report);
    // Waits for every request in flight, then stops the reaper threads.
    ~IoDriver();
    IoDriver(const IoDriver&) = delete;
    IoDriver& operator=(const IoDriver&) = delete;

    Backend backend() const;
    std::size_t reaper_count() const { return reapers_.size(); }
    CompletionCounters completion_counters() const;

    // Path operations.
    IoTask<PathMetadata> file_metadata(std::filesystem::path path) const;  // follows links
    IoTask<PathMetadata> symlink_metadata(std::filesystem::path path) const;  // the entry itself
    IoTask<void> create_dir_all(std::filesystem::path path) const;
    IoTask<void> remove_file(std::filesystem::path path) const;
    IoTask<void> remove_dir(std::filesystem::path path) const;
    // Removes the tree depth first without following any link inside it; a path
    // that is not a directory fails with NotADirectory and is left alone.
    IoTask<void> remove_dir_all(std::filesystem::path path) const;
    // Replaces an existing file at `to`.
    IoTask<void> rename_file(std::filesystem::path from, std::filesystem::path to) const;
    // Flushes the folder that holds `path`, so that a rename into it survives a crash.
    IoTask<void> sync_parent_directory(std::filesystem::path path) const;
    // Only the read-only bit (0x1) has an effect here.
    IoTask<void> set_file_attributes(std::filesystem::path path, std::uint32_t attributes) const;
    // Overwrites `to`, keeps the source's mode and times; the bytes copied.
    IoTask<std::uint64_t> copy_file(std::filesystem::path from, std::filesystem::path to) const;
    // Whether an entry of exactly that name, case included, exists; none when it cannot tell.
    boost::asio::awaitable<std::optional<bool>> path_exists_exact(std::filesystem::path path) const;

    // Whole files of at most WHOLE_FILE_LIMIT bytes.
    IoTask<SharedBytes> read_file(std::filesystem::path path) const;
    // Creates or empties the file in place, writes, flushes when `sync`, and
    // returns the file's metadata. Not crash-safe: use write_file_atomic for that.
    IoTask<PathMetadata> write_file(std::filesystem::path path, SharedBytes data, bool sync) const;
    // write_file into `temporary`, then renamed over `target`, in one job; with
    // `sync` the directory is flushed after the rename as well. The metadata is
    // the written file's. After a failure `temporary` may stay for the caller.
    IoTask<PathMetadata> write_file_replacing(std::filesystem::path temporary, std::filesystem::path target,
                                              SharedBytes data, bool sync) const;
    // Writes the source from offset 0 into the file opened with `options`.
    IoTask<void> write_file_with_options(std::filesystem::path path, OpenOptions options, WriteSource source,
                                         bool sync) const;
    // Writes the source into `temporary`, flushes it, renames it over `target`
    // and flushes the directory: `target` is the complete old or the complete new
    // file, even across a crash. After a failure `temporary` stays for the caller.
    // Without `sync_folder` the directory is left for the caller to flush once
    // (sync_dir) after several such replacements in it.
    IoTask<void> write_file_atomic(std::filesystem::path temporary, std::filesystem::path target,
                                   OpenOptions options, WriteSource source, bool sync_folder = true) const;
    // Flushes the directory's entries (creations, renames, removals) to the device.
    IoTask<void> sync_dir(std::filesystem::path path) const;

    // Open files.
    IoTask<DriverFile> open_file(std::filesystem::path path, OpenOptions options) const;
    // Opens, reads the metadata and the first min(size, limit) bytes in one job.
    IoTask<OpenedFile> read_open_file(std::filesystem::path path, OpenOptions options, std::uint64_t limit) const;

    // A listing of the directory holding its first batch.
    IoTask<DirReader> read_dir(std::filesystem::path path) const;

private:
    friend class DriverFile;
    explicit IoDriver(std::shared_ptr<IoPool> pool) : pool_(std::move(pool)) {}

    std::shared_ptr<IoPool> pool_;
    std::shared_ptr<CompletionPort> port_;  // present on "iocp"
    std::vector<unsigned long> reapers_;    // pthread ids, in start order
};

// The process-wide driver, created on first use from the environment
// (MURV_IO_BACKEND, MURV_IO_IOCP_REAPERS) on the process-wide pool.
IoDriver& driver();
std::shared_ptr<IoDriver> shared_driver();

}  // namespace murv::io
