#include "murv-revision/src/context/global_folders.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "murv-base/src/dirs/user_dirs.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-revision/src/records/record_keys.hpp"

namespace murv::revision {
namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::filesystem::path> global_override() {
  const char* value = std::getenv("MURV_GLOBAL_PATH");
  if (value == nullptr || !error_set::is_valid_utf8(value)) return std::nullopt;
  return std::filesystem::path(value);
}

// The folder before it is created: `below` under MURV_GLOBAL_PATH, else the per-user folder.
error_set::Result<std::filesystem::path, InternalError> resolve_global_folder(std::string_view below, bool config) {
  if (auto base = global_override()) return *base / below;
  auto dirs = base::user_dirs();
  if (!dirs) return error_set::fail_text("project directory not found");
  return config ? dirs->config : dirs->data;
}

base::Task<error_set::Result<std::filesystem::path, InternalError>> global_folder(std::string_view below,
                                                                                 bool config) {
  MURV_CO_TRY(auto folder, resolve_global_folder(below, config));
  MURV_CO_TRY_VOID(co_await ensure_global_dir(folder));
  co_return folder;
}

}  // namespace

base::Task<error_set::Result<void, InternalError>> ensure_global_dir(std::filesystem::path path) {
  auto metadata = co_await io::driver().file_metadata(path);
  if (metadata) co_return error_set::Result<void, InternalError>{};
  auto created = co_await io::driver().create_dir_all(path);
  if (!created) {
    co_return std::unexpected(error_set::wrap_error_with_message<InternalError>(
        std::move(created.error()), fmt::format("creating global config dir {}", path.string())));
  }
  co_return error_set::Result<void, InternalError>{};
}

base::Task<error_set::Result<std::filesystem::path, InternalError>> global_path() {
  MURV_CO_TRY(auto folder, co_await global_folder("config", true));
  co_return folder / "config.toml";
}

error_set::Result<std::filesystem::path, InternalError> global_path_blocking() {
  auto folder = resolve_global_folder("config", true);
  if (!folder) return std::unexpected(std::move(folder).error());
  std::error_code ec;
  if (!std::filesystem::exists(*folder, ec) && !ec) {
    std::filesystem::create_directories(*folder, ec);
  }
  if (ec) {
    return std::unexpected(error_set::wrap_error_with_message<InternalError>(
        io::IoError::from_os(ec.value()), fmt::format("creating global config dir {}", folder->string())));
  }
  return *folder / "config.toml";
}

base::Task<error_set::Result<std::filesystem::path, InternalError>> global_data_dir() {
  co_return co_await global_folder("data", false);
}

base::Task<error_set::Result<std::filesystem::path, InternalError>> global_external_dir(
    std::array<std::uint8_t, 16> identifier) {
  MURV_CO_TRY(auto data, co_await global_data_dir(), "Missing global data directory");
  co_return data / "external" / to_hex_string(identifier);
}

}  // namespace murv::revision
