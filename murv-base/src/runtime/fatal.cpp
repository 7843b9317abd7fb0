#include "murv-base/src/runtime/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace murv::base {

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace murv::base
