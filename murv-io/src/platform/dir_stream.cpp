// Directory listings through readdir.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "murv-io/src/platform/file_system.hpp"

namespace murv::io::platform {

DirStream& DirStream::operator=(DirStream&& other) noexcept {
    if (this != &other) {
        close();
        dir_ = other.dir_;
        other.dir_ = nullptr;
    }
    return *this;
}

DirStream::~DirStream() { close(); }

IoResult<DirStream> DirStream::open(const std::filesystem::path& path) {
    if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
    if (path.empty()) return std::unexpected(IoError::from_os(ENOENT));
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::last_os_error());
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(IoError::from_os(error));
    }
    DirStream stream;
    stream.dir_ = dir;
    return stream;
}

int DirStream::fd() const { return dir_ == nullptr ? -1 : ::dirfd(static_cast<DIR*>(dir_)); }

void DirStream::close() {
    if (dir_ != nullptr) {
        ::closedir(static_cast<DIR*>(dir_));
        dir_ = nullptr;
    }
}

IoResult<std::optional<DirStream::Raw>> DirStream::next() {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(IoError::last_os_error());
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        return Raw{entry->d_name};
    }
}

}  // namespace murv::io::platform
