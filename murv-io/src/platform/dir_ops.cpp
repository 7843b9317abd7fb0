// Path operations: directories, removal, rename, attributes, copy, exact names.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "murv-io/src/platform/file_system.hpp"

namespace murv::io::platform {

namespace {

std::unexpected<IoError> os_error(int code) { return std::unexpected(IoError::from_os(code)); }
std::unexpected<IoError> last_error() { return std::unexpected(IoError::last_os_error()); }

// "a/b/" and "a/b" name the same directory; a lone "/" stays.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool names_directory(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_root_or_empty(const std::filesystem::path& path) {
    return path.empty() || path.parent_path() == path;
}

constexpr int kRetryAttempts = 50;

}  // namespace

IoResult<void> create_dir_all(const std::filesystem::path& raw) {
    if (auto checked = check_path(raw); !checked) return checked;
    const std::filesystem::path path = without_trailing_separators(raw);
    if (is_root_or_empty(path)) return {};

    std::vector<std::filesystem::path> missing;
    int failure = 0;
    for (std::filesystem::path step = path; !is_root_or_empty(step); step = step.parent_path()) {
        if (::mkdir(step.c_str(), 0777) == 0) break;
        const int error = errno;
        if (error == ENOENT) {
            missing.push_back(step);
            continue;
        }
        if (error == EEXIST && names_directory(step)) break;
        failure = error;
        break;
    }
    if (failure == 0) {
        // The highest missing ancestor first, the path itself last. The walk's own
        // success already created the one above the highest missing step.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0777) == 0) continue;
            const int error = errno;
            if (error == EEXIST && names_directory(*it)) continue;
            failure = error;
            break;
        }
    }
    // Somebody else may have made it meanwhile, whatever the steps met.
    if (failure != 0 && !names_directory(path)) return os_error(failure);
    return {};
}

IoResult<void> remove_file(const std::filesystem::path& path) {
    if (auto checked = check_path(path); !checked) return checked;
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

IoResult<void> remove_dir(const std::filesystem::path& path) {
    if (auto checked = check_path(path); !checked) return checked;
    if (::rmdir(path.c_str()) == 0) return {};
    const int error = errno;
    // A link to a directory is removed as the link; its target stays.
    struct stat st;
    if (error == ENOTDIR && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && names_directory(path)) {
        if (::unlink(path.c_str()) != 0) return last_error();
        return {};
    }
    return os_error(error);
}

namespace {

// Removing entries needs write and search rights on their directory; a
// read-only directory inside the tree gets them back before it is emptied.
void allow_entry_removal(int dir_fd) {
    struct stat st;
    if (::fstat(dir_fd, &st) == 0 && (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        ::fchmod(dir_fd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR);
    }
}

struct DirFrame {
    DIR* dir = nullptr;
    std::string name;  // within the parent frame's directory (the whole path for the root)
    int not_empty_attempts = 0;
};

IoResult<DIR*> open_dir_at(int parent_fd, const std::string& name) {
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_error();
    allow_entry_removal(fd);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return os_error(error);
    }
    return dir;
}

// Deletes a non-directory entry; busy entries are retried, vanished ones skipped.
IoResult<void> unlink_entry(int dir_fd, const char* name) {
    for (int attempt = 1;; ++attempt) {
        if (::unlinkat(dir_fd, name, 0) == 0) return {};
        const int error = errno;
        if (error == ENOENT) return {};
        if ((error == EBUSY || error == ETXTBSY) && attempt < kRetryAttempts) {
            ::sched_yield();
            continue;
        }
        return os_error(error);
    }
}

// Depth first through descriptors, never following a link: links are removed
// as links, directories are opened relative to their parent.
IoResult<void> remove_tree(int parent_fd, const std::string& root) {
    std::vector<DirFrame> frames;
    auto close_all = [&frames] {
        for (DirFrame& frame : frames) ::closedir(frame.dir);
        frames.clear();
    };
    auto fail = [&close_all](IoError error) -> IoResult<void> {
        close_all();
        return std::unexpected(std::move(error));
    };

    auto root_dir = open_dir_at(parent_fd, root);
    if (!root_dir) return std::unexpected(root_dir.error());
    frames.push_back(DirFrame{*root_dir, root, 0});

    while (!frames.empty()) {
        DirFrame& top = frames.back();
        const int top_fd = ::dirfd(top.dir);
        errno = 0;
        const dirent* entry = ::readdir(top.dir);
        if (entry == nullptr) {
            if (errno != 0) return fail(IoError::last_os_error());
            // The listing came back empty: remove the directory itself.
            DirFrame done = std::move(top);
            ::closedir(done.dir);
            frames.pop_back();
            const int done_parent = frames.empty() ? parent_fd : ::dirfd(frames.back().dir);
            for (int attempt = 1;; ++attempt) {
                if (::unlinkat(done_parent, done.name.c_str(), AT_REMOVEDIR) == 0) break;
                const int error = errno;
                if (error == ENOENT) break;
                if ((error == ENOTEMPTY || error == EEXIST) && done.not_empty_attempts + 1 < kRetryAttempts) {
                    // Entries arrived meanwhile: list the directory again.
                    auto again = open_dir_at(done_parent, done.name);
                    if (!again) return fail(again.error());
                    frames.push_back(DirFrame{*again, done.name, done.not_empty_attempts + 1});
                    ::sched_yield();
                    break;
                }
                if (error == EBUSY && attempt < kRetryAttempts) {
                    ::sched_yield();
                    continue;
                }
                return fail(IoError::from_os(error));
            }
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(top_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return fail(IoError::last_os_error());
            }
            is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) {
            auto child = open_dir_at(top_fd, name);
            if (child) {
                std::string child_name = name;  // `entry` and `top` may not survive the push
                frames.push_back(DirFrame{*child, std::move(child_name), 0});
                continue;
            }
            const int error = child.error().os_code();
            if (error == ENOENT) continue;
            // Replaced by a link or a file since it was listed: removed as an entry below.
            if (error != ENOTDIR && error != ELOOP) return fail(child.error());
        }
        if (auto removed = unlink_entry(top_fd, name); !removed) return fail(removed.error());
    }
    return {};
}

}  // namespace

IoResult<void> remove_tree_at(int parent_fd, const std::string& name) { return remove_tree(parent_fd, name); }

IoResult<void> remove_dir_all(const std::filesystem::path& path) {
    if (auto checked = check_path(path); !checked) return checked;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    if (S_ISLNK(st.st_mode)) {
        // A link to a directory goes as the link; its target is never entered.
        if (!names_directory(path)) return os_error(ENOTDIR);
        if (::unlink(path.c_str()) != 0) return last_error();
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
    return remove_tree(AT_FDCWD, without_trailing_separators(path).native());
}

IoResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto checked = check_path(from); !checked) return checked;
    if (auto checked = check_path(to); !checked) return checked;
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

IoResult<void> set_file_attributes(const std::filesystem::path& path, std::uint32_t attributes) {
    if (auto checked = check_path(path); !checked) return checked;
    // Only the read-only bit has a counterpart: no write bit for anyone, or the
    // owner's write bit back. Hidden and the other bits have none.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return last_error();
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttributeReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if ((mode & S_IWUSR) == 0) {
        mode |= S_IWUSR;
    }
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return last_error();
    return {};
}

namespace {

IoResult<std::uint64_t> copy_bytes_by_reading(int from, int to, std::uint64_t done) {
    std::vector<std::byte> buffer(1 << 20);
    for (;;) {
        auto got = positional_read(from, buffer.data(), buffer.size(), done);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return done;
        std::size_t written = 0;
        while (written < *got) {
            auto put = positional_write(to, buffer.data() + written, *got - written, done + written);
            if (!put) return std::unexpected(put.error());
            if (*put == 0) return std::unexpected(IoError::from_kind(IoErrorKind::WriteZero, std::string(kRefusedWrites)));
            written += *put;
        }
        done += *got;
    }
}

}  // namespace

IoResult<std::uint64_t> copy_file_contents(int src, int dst) {
    struct stat st;
    if (::fstat(src, &st) != 0) return last_error();
    std::uint64_t done = 0;
    for (;;) {
        loff_t in = static_cast<loff_t>(done);
        loff_t out = static_cast<loff_t>(done);
        const ssize_t n = ::copy_file_range(src, &in, dst, &out, kMaxTransfer, 0);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF) {
            auto copied = copy_bytes_by_reading(src, dst, done);
            if (!copied) return std::unexpected(copied.error());
            done = *copied;
            break;
        }
        return os_error(error);
    }
    // The copy keeps the source's permission bits and times, as the copy of the
    // system the formats come from keeps its attributes and last-write time.
    if (::fchmod(dst, st.st_mode & 07777) != 0) return last_error();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(dst, times) != 0) return last_error();
    return done;
}

IoResult<std::uint64_t> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto checked = check_path(from); !checked) return std::unexpected(checked.error());
    if (auto checked = check_path(to); !checked) return std::unexpected(checked.error());
    const int src = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) return last_error();
    Fd source(src);
    struct stat st;
    if (::fstat(src, &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    const int dst = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (dst < 0) return last_error();
    Fd target(dst);
    return copy_file_contents(src, dst);
}

namespace {

// File systems that fold case: a name found by lstat may differ in case from
// the name on disk.
bool folds_case(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;  // cannot tell cheaply; let the listing decide
    Fd owned(fd);
    return directory_folds_case(fd);
}

}  // namespace

bool directory_folds_case(int fd) {
    long flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL)) return true;
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case MSDOS_SUPER_MAGIC:
        case 0x2011BAB0:  // exfat
        case 0x5346544E:  // ntfs
        case 0x7366746E:  // ntfs3
        case 0xFF534D42:  // cifs
        case 0xFE534D42:  // smb2
        case 0x65735546:  // fuse
            return true;
        default:
            return false;
    }
}

std::optional<bool> path_exists_exact(const std::filesystem::path& raw) {
    if (raw.native().find('\0') != std::string::npos) return false;
    const std::filesystem::path path = without_trailing_separators(raw);
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || path == path.root_path()) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENAMETOOLONG) return std::nullopt;
        return false;
    }
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    if (!folds_case(parent)) return true;
    auto listing = DirStream::open(parent);
    if (!listing) return std::nullopt;
    for (;;) {
        auto next = listing->next();
        if (!next) return std::nullopt;
        if (!next->has_value()) return false;
        if ((*next)->name == name) return true;
    }
}

}  // namespace murv::io::platform
