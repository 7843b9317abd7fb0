#pragma once
// An open file of the driver. Copies share the descriptor, which is closed when
// the last copy and the last operation in flight on it are gone. Each call
// takes its own references at once, so the DriverFile it was made on may go
// before the call is awaited. Calls need an open file (is_open()).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "murv-base/src/runtime/task.hpp"

#include "murv-io/src/bytes/shared_bytes.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/path_metadata.hpp"

namespace murv::io {

template <class T>
using IoTask = base::Task<IoResult<T>>;

class IoDriver;
struct FileHandle;

class DriverFile {
public:
    DriverFile() = default;
    DriverFile(std::shared_ptr<const IoDriver> driver, std::shared_ptr<FileHandle> handle)
        : driver_(std::move(driver)), handle_(std::move(handle)) {}

    bool is_open() const { return handle_ != nullptr; }
    int native_handle() const;

    // The file's metadata through its descriptor; `size` is its current length.
    IoTask<PathMetadata> file_len() const;
    // Exactly `length` bytes from `offset`; a file that ends first fails with
    // UnexpectedEof "file ended before the requested read length".
    IoTask<SharedBytes> read_exact_at(std::uint64_t length, std::uint64_t offset) const;
    // The same into the caller's memory, which must stay valid until the call
    // completes: it always does, also when cancelled (the request is cancelled
    // and waited for, never abandoned).
    IoTask<void> read_exact_into(std::span<std::byte> destination, std::uint64_t offset) const;
    // Fills the ranges back to back from `offset`, as if they were one.
    IoTask<void> read_exact_into(std::vector<std::span<std::byte>> destinations, std::uint64_t offset) const;
    // Reads into the caller's memory from `offset`: until it is full or the file
    // ends on "psync", one request on "iocp". The count read; 0 at the end of the file.
    IoTask<std::size_t> read_at(std::span<std::byte> destination, std::uint64_t offset) const;
    // Writes all of `data` at `offset` and hands the same buffer back; a write that
    // takes no bytes fails with WriteZero "file refused further writes".
    IoTask<SharedBytes> write_all_at(SharedBytes data, std::uint64_t offset) const;
    // Cuts or extends the file (new bytes read as zeros).
    IoTask<void> set_file_len(std::uint64_t length) const;
    // Flushes data and metadata to the device; both flag values flush alike.
    IoTask<void> sync_file(bool flag = true) const;

private:
    std::shared_ptr<const IoDriver> driver_;
    std::shared_ptr<FileHandle> handle_;
};

}  // namespace murv::io
