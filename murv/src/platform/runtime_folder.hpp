#pragma once

// The per-user folder that holds the service socket: $XDG_RUNTIME_DIR when it is a private folder
// of this user, else "murv-<uid>" in the temporary folder, created owner-only. A folder that another
// user could reach or replace is refused.

#include <expected>
#include <filesystem>
#include <string>

namespace murv::api::platform {

std::expected<std::filesystem::path, std::string> runtime_folder();

// Checks, without following a link, that `folder` is a directory owned by this user that no one
// else can write to (and, when `exact_private` is set, that it is mode 0700).
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder, bool exact_private);

}  // namespace murv::api::platform
