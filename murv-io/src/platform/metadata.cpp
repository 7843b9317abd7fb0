// PathMetadata from statx: directory 0x10, symbolic link 0x400 with the
// name-surrogate tag, no owner write bit 0x1, times as file times.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "murv-io/src/platform/file_system.hpp"

namespace murv::io::platform {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;

std::uint64_t file_time(const struct statx_timestamp& ts) {
    const std::int64_t value = static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kUnixEpochAsFileTime;
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

PathMetadata from_statx(const struct statx& stx, bool with_identity) {
    PathMetadata meta;
    const unsigned mode = stx.stx_mode;
    if (S_ISDIR(mode)) {
        meta.attributes |= kAttributeDirectory;
    } else if (S_ISLNK(mode)) {
        meta.attributes |= kAttributeReparsePoint;
        meta.reparse_tag = kReparseTagSymlink;
    }
    if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) meta.attributes |= kAttributeReadOnly;
    if (meta.attributes == 0) meta.attributes = kAttributeNormal;
    meta.last_access_time = file_time(stx.stx_atime);
    meta.last_write_time = file_time(stx.stx_mtime);
    // Without a birth time, the earlier of the change and modification times is
    // the closest thing to one.
    if (stx.stx_mask & STATX_BTIME) {
        meta.creation_time = file_time(stx.stx_btime);
    } else {
        const std::uint64_t changed = file_time(stx.stx_ctime);
        meta.creation_time = changed < meta.last_write_time ? changed : meta.last_write_time;
    }
    // Like the system the stored formats come from, directories and links have no length.
    meta.size = S_ISREG(mode) ? stx.stx_size : 0;
    meta.mode = mode;
    if (with_identity) {
        const std::uint64_t dev = (static_cast<std::uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
        meta.volume_serial_number = static_cast<std::uint32_t>(dev ^ (dev >> 32));
        meta.number_of_links = stx.stx_nlink;
        meta.file_index = stx.stx_ino;
    }
    return meta;
}

IoResult<PathMetadata> query(int dir_fd, const char* name, int flags, bool with_identity) {
    struct statx stx;
    if (::statx(dir_fd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return from_statx(stx, with_identity);
}

}  // namespace

IoResult<PathMetadata> metadata_of_fd(int fd) { return query(fd, "", AT_EMPTY_PATH, true); }

IoResult<PathMetadata> metadata_of_path(const std::filesystem::path& path, bool follow) {
    if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
    // An empty path names nothing (statx would read it as the working directory's fd).
    if (path.empty()) return std::unexpected(IoError::from_os(ENOENT));
    return query(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, true);
}

IoResult<PathMetadata> metadata_at(int dir_fd, const char* name, bool follow, bool with_identity) {
    return query(dir_fd, name, follow ? 0 : AT_SYMLINK_NOFOLLOW, with_identity);
}

}  // namespace murv::io::platform
