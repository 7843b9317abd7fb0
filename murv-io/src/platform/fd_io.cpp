// Descriptors: opening under the driver's options and positional transfers.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "murv-io/src/platform/file_system.hpp"

namespace murv::io::platform {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<void> check_path(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos) {
        return std::unexpected(IoError::from_kind(IoErrorKind::InvalidInput, std::string(kNulInPath)));
    }
    return {};
}

namespace {

IoResult<int> open_flags(const OpenOptions& options) {
    constexpr const char* kNeedsWrite = "creating or truncating a file requires write or append access";
    if (!options.write && !options.append && (options.truncate || options.create || options.create_new)) {
        return std::unexpected(IoError::from_kind(IoErrorKind::InvalidInput, kNeedsWrite));
    }
    if (options.append && options.truncate && !options.create_new) {
        return std::unexpected(IoError::from_kind(IoErrorKind::InvalidInput, kNeedsWrite));
    }
    if (!options.read && !options.write && !options.append) {
        return std::unexpected(IoError::from_kind(IoErrorKind::InvalidInput,
                                                  "must specify at least one of read, write, or append access"));
    }
    int flags = O_CLOEXEC;
    const bool writes = options.write || options.append;
    flags |= options.read ? (writes ? O_RDWR : O_RDONLY) : O_WRONLY;
    if (options.append) flags |= O_APPEND;
    if (options.create_new) {
        // O_EXCL also refuses a symbolic link at the path, so nothing is created through one.
        flags |= O_CREAT | O_EXCL;
    } else {
        if (options.create) flags |= O_CREAT;
        if (options.truncate) flags |= O_TRUNC;
    }
    if (options.regular_file_only) flags |= O_NOFOLLOW | O_NONBLOCK;
    return flags;
}

IoError not_regular(const std::filesystem::path& path) {
    return IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file: " + path.string());
}

}  // namespace

IoResult<Fd> open_file(const std::filesystem::path& path, const OpenOptions& options, bool retry_interrupted) {
    auto flags = open_flags(options);
    if (!flags) return std::unexpected(flags.error());
    if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
    int fd;
    for (;;) {
        fd = ::open(path.c_str(), *flags, 0666);
        if (fd >= 0) break;
        const int error = errno;
        if (error == EINTR && retry_interrupted) continue;
        if (error == ELOOP && options.regular_file_only) {
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(not_regular(path));
        }
        return std::unexpected(IoError::from_os(error));
    }
    Fd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::last_os_error());
    if (options.regular_file_only && !S_ISREG(st.st_mode)) return std::unexpected(not_regular(path));
    // A directory opens on Linux but not as a file anywhere else; refuse it here
    // rather than hand out a file whose reads fail.
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_os(EISDIR));
    return owned;
}

IoResult<std::size_t> positional_read(int fd, std::byte* destination, std::size_t length, std::uint64_t offset) {
    length = std::min(length, kMaxTransfer);
    for (;;) {
        const ssize_t n = ::pread(fd, destination, length, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
}

std::optional<IoResult<std::size_t>> positional_read_cached(int fd, std::byte* destination, std::size_t length,
                                                           std::uint64_t offset) {
    iovec vector{destination, std::min(length, kMaxTransfer)};
    for (;;) {
        const ssize_t n = ::preadv2(fd, &vector, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (n >= 0) return IoResult<std::size_t>(static_cast<std::size_t>(n));
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS) return std::nullopt;
        return IoResult<std::size_t>(std::unexpected(IoError::from_os(error)));
    }
}

IoResult<std::size_t> positional_write(int fd, const std::byte* source, std::size_t length, std::uint64_t offset) {
    length = std::min(length, kMaxTransfer);
    for (;;) {
        const ssize_t n = ::pwrite(fd, source, length, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
}

IoResult<std::size_t> sequential_write(int fd, const std::byte* source, std::size_t length) {
    const ssize_t n = ::write(fd, source, std::min(length, kMaxTransfer));
    if (n < 0) return std::unexpected(IoError::last_os_error());
    return static_cast<std::size_t>(n);
}

IoResult<void> sync_fd(int fd) {
    if (::fsync(fd) != 0) return std::unexpected(IoError::last_os_error());
    return {};
}

IoResult<void> set_len(int fd, std::uint64_t length) {
    for (;;) {
        if (::ftruncate(fd, static_cast<off_t>(length)) == 0) return {};
        if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
}

IoResult<void> sync_parent_dir(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    return sync_dir(parent);
}

IoResult<void> sync_dir(const std::filesystem::path& path) {
    if (auto checked = check_path(path); !checked) return checked;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::last_os_error());
    Fd owned(fd);
    return sync_fd(fd);
}

}  // namespace murv::io::platform
