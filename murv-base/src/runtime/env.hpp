#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murv::base {

// Reads an environment variable; nothing when it is absent. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

}  // namespace murv::base
