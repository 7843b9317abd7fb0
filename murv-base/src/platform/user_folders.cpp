#include "murv-base/src/platform/user_folders.hpp"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace murv::base::platform {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Relative values are invalid: a folder that moves with the working folder is no per-user folder.
bool usable(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

std::optional<std::string> passwd_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::optional<std::filesystem::path> base_folder(const std::optional<std::string>& variable,
                                                 const std::optional<std::string>& home,
                                                 const char* default_below_home) {
  if (usable(variable)) return std::filesystem::path(*variable);
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / default_below_home;
}

}  // namespace

UserEnvironment read_user_environment() {
  UserEnvironment env;
  env.home = env_value("HOME");
  env.xdg_cache_home = env_value("XDG_CACHE_HOME");
  env.xdg_config_home = env_value("XDG_CONFIG_HOME");
  env.xdg_data_home = env_value("XDG_DATA_HOME");
  if (!usable(env.home)) env.passwd_home = passwd_home();
  return env;
}

std::optional<XdgFolders> xdg_folders(const UserEnvironment& env) {
  std::optional<std::string> home;
  if (usable(env.home)) {
    home = env.home;
  } else if (usable(env.passwd_home)) {
    home = env.passwd_home;
  }
  auto cache = base_folder(env.xdg_cache_home, home, ".cache");
  auto config = base_folder(env.xdg_config_home, home, ".config");
  auto data = base_folder(env.xdg_data_home, home, ".local/share");
  if (!cache || !config || !data) return std::nullopt;
  return XdgFolders{std::move(*cache), std::move(*config), std::move(*data)};
}

}  // namespace murv::base::platform
