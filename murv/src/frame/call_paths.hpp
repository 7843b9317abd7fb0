#pragma once

// Paths that a call receives are resolved against the caller's working directory, which travels
// with the call; the process's own folder (the service's "/") never takes part.

#include <filesystem>
#include <string_view>

namespace murv::api {

// Empty: the working directory itself; relative: joined onto it; both made lexically normal.
std::filesystem::path resolve_call_path(std::string_view path, std::string_view working_directory);

}  // namespace murv::api
