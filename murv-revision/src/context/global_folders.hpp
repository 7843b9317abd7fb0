#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"

namespace murv::revision {

using error_set::InternalError;

// "config.toml" in the global configuration folder: "config" below MURV_GLOBAL_PATH, else the
// per-user configuration folder. The folder is created when missing; the file is not.
base::Task<error_set::Result<std::filesystem::path, InternalError>> global_path();
// The same for callers outside the runtime (start-up, before any task runs).
error_set::Result<std::filesystem::path, InternalError> global_path_blocking();
// "data" below MURV_GLOBAL_PATH, else the per-user data folder; created when missing.
base::Task<error_set::Result<std::filesystem::path, InternalError>> global_data_dir();
// external/<32 hex digits> below the global data folder (not created itself).
base::Task<error_set::Result<std::filesystem::path, InternalError>> global_external_dir(
    std::array<std::uint8_t, 16> identifier);
// Creates the folder and its parents unless something already stands at the path.
base::Task<error_set::Result<void, InternalError>> ensure_global_dir(std::filesystem::path path);

}  // namespace murv::revision
