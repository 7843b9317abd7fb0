#include "murv-io/src/platform/errno_table.hpp"

#include <cerrno>
#include <cstring>

namespace murv::io::platform {

IoErrorKind kind_from_errno(int os_code) {
    switch (os_code) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case EEXIST: return IoErrorKind::AlreadyExists;
        case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
        case ENOTDIR: return IoErrorKind::NotADirectory;
        case EISDIR: return IoErrorKind::IsADirectory;
        case EROFS: return IoErrorKind::ReadOnlyFilesystem;
        case ENOSPC:
        case EDQUOT: return IoErrorKind::StorageFull;
        case EXDEV: return IoErrorKind::CrossesDevices;
        case EBUSY:
        case ETXTBSY: return IoErrorKind::ResourceBusy;
        case EAGAIN: return IoErrorKind::WouldBlock;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case EINTR: return IoErrorKind::Interrupted;
        case EINVAL: return IoErrorKind::InvalidInput;
        case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
        case ELOOP: return IoErrorKind::FilesystemLoop;
        case ENOMEM: return IoErrorKind::OutOfMemory;
        case ENOSYS:
        case EOPNOTSUPP: return IoErrorKind::Unsupported;
        default: return IoErrorKind::Uncategorized;
    }
}

std::string errno_message(int os_code) {
    char buffer[256];
    // The GNU variant returns the message, which may or may not live in buffer.
    const char* text = strerror_r(os_code, buffer, sizeof buffer);
    return text;
}

bool errno_is_sharing_violation(int os_code) { return os_code == EBUSY || os_code == ETXTBSY; }

bool errno_is_lock_violation(int os_code) { return os_code == EAGAIN || os_code == EWOULDBLOCK; }

}  // namespace murv::io::platform
