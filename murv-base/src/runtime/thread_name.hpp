#pragma once

#include <string_view>

namespace murv::base {

// Names the calling thread; Linux keeps the first 15 bytes.
void set_current_thread_name(std::string_view name);

}  // namespace murv::base
