#pragma once

// The user's base folders from the XDG variables, with the usual defaults below the home folder.

#include <filesystem>
#include <optional>
#include <string>

namespace murv::base::platform {

// What the base folders are computed from.
struct UserEnvironment {
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_cache_home;   // $XDG_CACHE_HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
  std::optional<std::string> xdg_data_home;    // $XDG_DATA_HOME
  std::optional<std::string> passwd_home;      // the user database's home, read only when $HOME is unusable
};

// Reads the variables of this process and, when $HOME is unusable, the user database.
UserEnvironment read_user_environment();

struct XdgFolders {
  std::filesystem::path cache_home;
  std::filesystem::path config_home;
  std::filesystem::path data_home;
};

// An unset, empty or relative variable is ignored and its default below the home folder
// applies; none when a folder is needed and there is no usable home folder.
std::optional<XdgFolders> xdg_folders(const UserEnvironment& env);

}  // namespace murv::base::platform
