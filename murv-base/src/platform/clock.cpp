#include "murv-base/src/platform/clock.hpp"

#include <time.h>

namespace murv::base::platform {

std::chrono::system_clock::time_point precise_system_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  auto since_epoch = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace murv::base::platform
