#include "murv-storage/src/read/temp_file.hpp"

#include <string>
#include <system_error>
#include <utility>

#include <fmt/std.h>

#include "murv-base/src/log/log.hpp"

namespace murv::storage {

std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view suffix) {
  const std::string name = target.filename().string();
  std::string stem = name;
  std::string extension;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && name != "..") {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::string temporary = stem + "." + extension + std::string(suffix);
  return target.parent_path() / temporary;
}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

void TempFileGuard::discard() {
  std::optional<std::filesystem::path> path = std::exchange(path_, std::nullopt);
  if (!path) return;
  std::error_code error;
  std::filesystem::remove(*path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    MURV_LOG_WARN("murv_storage::read", "failed to remove temporary file {}: {}", path->string(), error.message());
  }
}

}  // namespace murv::storage
