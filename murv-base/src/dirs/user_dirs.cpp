#include "murv-base/src/dirs/user_dirs.hpp"

#include "murv-base/src/platform/user_folders.hpp"

namespace murv::base {

// Linux has one configuration and one data folder per user, so the local and roaming
// variants coincide; each sits directly below its XDG base and the product path.
std::optional<UserDirs> user_dirs(const platform::UserEnvironment& env) {
  auto bases = platform::xdg_folders(env);
  if (!bases) return std::nullopt;
  UserDirs dirs;
  dirs.product_path = std::filesystem::path("Zentory") / "murv";
  dirs.cache = bases->cache_home / dirs.product_path;
  dirs.config = bases->config_home / dirs.product_path;
  dirs.local_config = dirs.config;
  dirs.data = bases->data_home / dirs.product_path;
  dirs.local_data = dirs.data;
  return dirs;
}

std::optional<UserDirs> user_dirs() { return user_dirs(platform::read_user_environment()); }

}  // namespace murv::base
