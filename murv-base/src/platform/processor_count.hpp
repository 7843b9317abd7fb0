#pragma once

#include <cstdint>

namespace murv::base::platform {

// Processors this process may use: the larger of the online count and the affinity count.
std::uint64_t processor_count();

}  // namespace murv::base::platform
