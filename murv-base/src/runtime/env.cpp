#include "murv-base/src/runtime/env.hpp"

#include <cstdlib>

namespace murv::base {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace murv::base
