#pragma once

#include <chrono>

namespace murv::base::platform {

// Wall-clock time with the kernel's full resolution (CLOCK_REALTIME).
std::chrono::system_clock::time_point precise_system_time();

}  // namespace murv::base::platform
