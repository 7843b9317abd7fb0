#pragma once
// Blocking file-system calls of the driver's pool jobs: the only place that
// talks to the operating system about files by path or descriptor. Every call
// returns the system's error unchanged as an IoError.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/open_options.hpp"
#include "murv-io/src/file/path_metadata.hpp"

namespace murv::io::platform {

// An owned file descriptor, closed when destroyed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Fails with the NUL message when the path holds a NUL byte.
IoResult<void> check_path(const std::filesystem::path& path);

// Opens under the options: their checks, then open(2). `retry_interrupted`
// repeats an open that fails with EINTR.
IoResult<Fd> open_file(const std::filesystem::path& path, const OpenOptions& options, bool retry_interrupted);

IoResult<PathMetadata> metadata_of_fd(int fd);
// Follows a final link when `follow` is set; a dangling link then fails with not found.
IoResult<PathMetadata> metadata_of_path(const std::filesystem::path& path, bool follow);
// The metadata of `name` inside the open directory `dir_fd`, as a listing gives it:
// read without following, without the optional volume, link-count and index fields.
IoResult<PathMetadata> metadata_at(int dir_fd, const char* name, bool follow, bool with_identity);

// One positional transfer of at most kMaxTransfer bytes; the count may be short,
// and a read at or past the end gives 0.
inline constexpr std::size_t kMaxTransfer = 0x7ffff000;
IoResult<std::size_t> positional_read(int fd, std::byte* destination, std::size_t length, std::uint64_t offset);
IoResult<std::size_t> positional_write(int fd, const std::byte* source, std::size_t length, std::uint64_t offset);
// One positional read served from the page cache without waiting for the device
// (preadv2 with RWF_NOWAIT): nothing when it would wait or the kernel cannot try.
std::optional<IoResult<std::size_t>> positional_read_cached(int fd, std::byte* destination, std::size_t length,
                                                           std::uint64_t offset);
// One sequential write at the descriptor's position.
IoResult<std::size_t> sequential_write(int fd, const std::byte* source, std::size_t length);

IoResult<void> sync_fd(int fd);
IoResult<void> set_len(int fd, std::uint64_t length);
// Makes a rename or creation inside the directory of `path` durable.
IoResult<void> sync_parent_dir(const std::filesystem::path& path);
// Makes the entries of the directory `path` durable.
IoResult<void> sync_dir(const std::filesystem::path& path);

IoResult<void> create_dir_all(const std::filesystem::path& path);
IoResult<void> remove_file(const std::filesystem::path& path);
IoResult<void> remove_dir(const std::filesystem::path& path);
IoResult<void> remove_dir_all(const std::filesystem::path& path);
// Removes the directory `name` inside the open directory `parent_fd` with everything
// below it, never following a link (the same walk as remove_dir_all).
IoResult<void> remove_tree_at(int parent_fd, const std::string& name);
IoResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
IoResult<void> set_file_attributes(const std::filesystem::path& path, std::uint32_t attributes);
IoResult<std::uint64_t> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies the whole open file `src` into the open, empty file `dst` and gives it the
// source's permission bits and times; the bytes copied.
IoResult<std::uint64_t> copy_file_contents(int src, int dst);
// Whether names in the open directory may match in another letter case.
bool directory_folds_case(int dir_fd);
// Yes when an entry of exactly that name (case included) exists; none when it cannot tell.
std::optional<bool> path_exists_exact(const std::filesystem::path& path);

// An open directory listing.
class DirStream {
public:
    DirStream() = default;
    DirStream(DirStream&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
    DirStream& operator=(DirStream&& other) noexcept;
    ~DirStream();

    static IoResult<DirStream> open(const std::filesystem::path& path);
    bool is_open() const { return dir_ != nullptr; }
    int fd() const;
    void close();

    struct Raw {
        std::string name;
    };
    // The next name ("." and ".." skipped), none at the end, or the listing's error.
    IoResult<std::optional<Raw>> next();

private:
    void* dir_ = nullptr;  // DIR*
};

}  // namespace murv::io::platform
