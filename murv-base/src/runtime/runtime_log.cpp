#include "murv-base/src/runtime/runtime_log.hpp"

#include <cstdio>

namespace murv::base {

void runtime_log_warn(std::string_view target, std::string_view message) {
  std::fprintf(stderr, "[Warn] [%.*s] %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace murv::base
