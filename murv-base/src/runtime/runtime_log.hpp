#pragma once

#include <string_view>

namespace murv::base {

// Warn records of the runtime module.
void runtime_log_warn(std::string_view target, std::string_view message);

}  // namespace murv::base
