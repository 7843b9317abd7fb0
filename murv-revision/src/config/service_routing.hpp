#pragma once
// Whether the command line's calls run through the background service: decided
// once per process from MURV_USE_SERVICE, else from `[service] use_automatically`
// of the global configuration, and remembered until a settings change clears it.

#include <optional>
#include <string_view>

namespace murv::revision {

// Never fails: an unreadable global configuration is logged and counts as no.
bool service_use_automatically();

// The answer of MURV_USE_SERVICE, or `fallback` when it is unset or blank.
bool read_use_service_env(bool fallback);
// The same rule for a given value of the variable.
bool use_service_from_text(std::optional<std::string_view> value, bool fallback);

// Makes the next question read the environment and the file again.
void clear_service_routing_choice();

}  // namespace murv::revision
