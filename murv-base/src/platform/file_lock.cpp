#include "murv-base/src/platform/file_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace murv::base::platform {

std::expected<UniqueFd, int> open_lock_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return UniqueFd(fd);
  // The creating open never follows a link: a planted link must not make us create or
  // truncate a file elsewhere.
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<LockAttempt, int> try_lock_exclusive(const UniqueFd& fd) {
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockAttempt::held_elsewhere;
    return std::unexpected(errno);
  }
  return LockAttempt::acquired;
}

std::expected<void, int> lock_exclusive(const UniqueFd& fd) {
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return std::unexpected(errno);
  }
  return {};
}

void unlock(const UniqueFd& fd) { ::flock(fd.get(), LOCK_UN); }

}  // namespace murv::base::platform
