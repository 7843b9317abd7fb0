#pragma once

// The per-user folders of murv, below a maker folder "Zentory" and a product folder "murv".
// Nothing is cached or created: callers ask again whenever they need a folder.

#include <filesystem>
#include <optional>

namespace murv::base {

namespace platform {
struct UserEnvironment;
}

struct UserDirs {
  std::filesystem::path product_path;  // Zentory/murv, relative
  std::filesystem::path cache;
  std::filesystem::path config;
  std::filesystem::path local_config;
  std::filesystem::path data;
  std::filesystem::path local_data;

  bool operator==(const UserDirs&) const = default;
};

// The current user's folders, or none when the user's base folders cannot be found.
std::optional<UserDirs> user_dirs();

// The same, computed from a given environment.
std::optional<UserDirs> user_dirs(const platform::UserEnvironment& env);

}  // namespace murv::base
