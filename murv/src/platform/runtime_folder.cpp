#include "murv/src/platform/runtime_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace murv::api::platform {

std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder, bool exact_private) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return std::unexpected(fmt::format("cannot inspect {}: {}", folder.string(), std::strerror(errno)));
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{} is not a folder", folder.string()));
  if (info.st_uid != ::geteuid()) return std::unexpected(fmt::format("{} belongs to another user", folder.string()));
  if ((info.st_mode & (exact_private ? 0077 : 0022)) != 0) {
    return std::unexpected(fmt::format("{} is open to other users", folder.string()));
  }
  return {};
}

std::expected<std::filesystem::path, std::string> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && check_private_folder(runtime, true)) return std::filesystem::path(runtime);

  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp == '/' ? tmp : "/tmp";
  std::filesystem::path folder = base / fmt::format("murv-{}", ::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), std::strerror(errno)));
  }
  // An existing entry may have been planted by another user: use it only when it is ours and private.
  if (auto checked = check_private_folder(folder, true); !checked) return std::unexpected(checked.error());
  return folder;
}

}  // namespace murv::api::platform
