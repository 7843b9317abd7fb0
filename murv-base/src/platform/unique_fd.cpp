#include "murv-base/src/platform/unique_fd.hpp"

#include <unistd.h>

namespace murv::base::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) {
    // A close interrupted by a signal has still released the descriptor on Linux; never retry it.
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace murv::base::platform
