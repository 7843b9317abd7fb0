#include "murv-revision/src/config/config_file.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-io/src/driver/io_driver.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) { return path.string(); }

ConfigError config_error(std::string message, std::source_location where) {
  return es::new_internal_error<ConfigError>(std::move(message), where);
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(status);
}

// A leftover of an interrupted save: the plain "<file>.tmp", else the first unique
// sibling "<file>.tmp.*" in name order.
std::optional<fs::path> leftover_tmp_sibling(const fs::path& path) {
  fs::path fixed = tmp_sibling_path(path);
  if (is_plain_file(fixed)) return fixed;
  std::string prefix = fixed.filename().string() + ".";
  std::optional<fs::path> found;
  std::error_code ec;
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !is_plain_file(it->path())) continue;
    if (!found || it->path().filename() < found->filename()) found = path.parent_path() / name;
  }
  return found;
}

}  // namespace

fs::path tmp_sibling_path(const fs::path& path) {
  fs::path sibling = path;
  sibling += ".tmp";
  return sibling;
}

fs::path unique_tmp_sibling_path(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  fs::path sibling = tmp_sibling_path(path);
  sibling += fmt::format(".{}-{}", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
  return sibling;
}

std::string note_interrupted_save(const fs::path& path) {
  auto leftover = leftover_tmp_sibling(path);
  if (!leftover) return {};
  return fmt::format(", an interrupted save left {} which may hold a recoverable copy", path_text(*leftover));
}

ConfigError config_load_error(const fs::path& path, const io::IoError& error, std::source_location where) {
  return config_error(
      fmt::format("failed to read config {}: {}{}", path_text(path), error.to_string(), note_interrupted_save(path)),
      where);
}

namespace detail {

std::expected<std::string_view, ConfigError> checked_config_text(std::span<const std::byte> bytes,
                                                                 const fs::path& path) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!es::is_valid_utf8(text)) {
    return std::unexpected(
        config_error(fmt::format("config {} is not valid UTF-8{}", path_text(path), note_interrupted_save(path)),
                     std::source_location::current()));
  }
  return text;
}

ConfigError config_parse_error(const fs::path& path, std::string_view reader_text) {
  return config_error(
      fmt::format("failed to parse config {}: {}{}", path_text(path), reader_text, note_interrupted_save(path)),
      std::source_location::current());
}

ConfigError config_format_error(const fs::path& path, std::string_view writer_text) {
  return config_error(fmt::format("failed to format config {} as TOML: {}", path_text(path), writer_text),
                      std::source_location::current());
}

base::Task<std::expected<std::optional<std::string>, ConfigError>> read_config_bytes(fs::path path) {
  auto bytes = co_await io::driver().read_file(path);
  if (!bytes) {
    if (bytes.error().kind() == io::IoErrorKind::NotFound) co_return std::optional<std::string>{};
    co_return std::unexpected(config_load_error(path, bytes.error()));
  }
  co_return std::optional<std::string>(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::expected<std::optional<std::string>, ConfigError> read_config_bytes_blocking(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(status))) {
    return std::optional<std::string>{};
  }
  if (!ec && fs::is_directory(status)) {
    return std::unexpected(config_load_error(path, io::IoError::from_os(EISDIR)));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(config_load_error(path, io::IoError::last_os_error()));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(config_load_error(path, io::IoError::from_os(EIO)));
  return std::optional<std::string>(std::move(content));
}

}  // namespace detail

base::Task<ConfigResult<base::LockFileGuard>> lock_config_file(fs::path path) {
  auto guard = co_await base::acquire_file_lock(path, false);
  if (!guard) {
    co_return std::unexpected(config_error(
        fmt::format("failed to lock config {}: {}", path_text(path), guard.error().message()),
        std::source_location::current()));
  }
  co_return std::move(*guard);
}

base::Task<ConfigResult<void>> save_config_text(fs::path path, std::string text) {
  fs::path temporary = unique_tmp_sibling_path(path);
  auto written = co_await io::driver().write_file(temporary, io::SharedBytes::copy_from(std::string_view(text)), true);
  if (!written) {
    // A partial temporary file holds nothing worth recovering.
    (void)co_await io::driver().remove_file(temporary);
    co_return std::unexpected(config_error(fmt::format("failed to write config {}: {}, {} is unchanged",
                                                       path_text(temporary), written.error().to_string(),
                                                       path_text(path)),
                                           std::source_location::current()));
  }
  auto renamed = co_await io::driver().rename_file(temporary, path);
  if (!renamed) {
    co_return std::unexpected(config_error(
        fmt::format("failed to rename {} onto {}: {}, the new configuration is in the temporary file",
                    path_text(temporary), path_text(path), renamed.error().to_string()),
        std::source_location::current()));
  }
  auto synced = co_await io::driver().sync_parent_directory(path);
  if (!synced) {
    co_return std::unexpected(config_error(
        fmt::format("failed to flush the folder of config {}: {}", path_text(path), synced.error().to_string()),
        std::source_location::current()));
  }
  co_return ConfigResult<void>{};
}

}  // namespace murv::revision
