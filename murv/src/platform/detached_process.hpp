#pragma once

// Starting the service as a detached process of its own: a new session, /dev/null on the standard
// streams, the root folder as its working folder, and no other descriptor of the starter.

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murv::api::platform {

// A relative executable is looked up on PATH.
std::expected<pid_t, std::string> spawn_detached(const std::string& executable, const std::vector<std::string>& args);

// How a started child ended, without waiting: none while it runs. A signal gives 128 + its number.
std::optional<int> child_exit_status(pid_t pid);

}  // namespace murv::api::platform
