#include "murv-base/src/platform/processor_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace murv::base::platform {

std::uint64_t processor_count() {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  std::uint64_t count = online > 0 ? static_cast<std::uint64_t>(online) : 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    count = std::max<std::uint64_t>(count, static_cast<std::uint64_t>(CPU_COUNT(&set)));
  }
  return count;
}

}  // namespace murv::base::platform
