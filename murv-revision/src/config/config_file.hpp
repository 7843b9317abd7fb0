#pragma once
// The one machinery behind every TOML configuration file: a missing file reads as
// the record's defaults, a file is UTF-8 and then TOML, and a save never rewrites
// the file in place: the text goes to a temporary sibling of its own, is flushed
// and renamed over the file, and the folder is flushed. When a file cannot be read
// while a leftover temporary sibling lies beside it, the message points to it.
//
// A record type T plugs in through ConfigCodec<T> (read: TOML text to T or the
// reader's error text; write: T to TOML text or the writer's error text).

#include <expected>
#include <filesystem>
#include <span>
#include <source_location>
#include <string>
#include <string_view>

#include "murv-base/src/fs/lock/lock_file.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/error/io_error.hpp"

namespace murv::revision {

// Every failure of the machinery is an Internal error; callers convert it.
using ConfigError = error_set::ErrorSet<error_set::SetName<struct ConfigErrorName>>;
template <typename T>
using ConfigResult = error_set::Result<T, ConfigError>;

template <typename T>
struct ConfigCodec;  // specialised by each configuration record

// "<file>.tmp": the name a leftover of an interrupted save starts with.
std::filesystem::path tmp_sibling_path(const std::filesystem::path& path);
// "<file>.tmp.<pid>-<n>": a name no other save of any process uses at the same time.
std::filesystem::path unique_tmp_sibling_path(const std::filesystem::path& path);
// ", an interrupted save left <sibling> which may hold a recoverable copy", or empty
// when no regular file named like a temporary sibling lies beside the file.
std::string note_interrupted_save(const std::filesystem::path& path);

ConfigError config_load_error(const std::filesystem::path& path, const io::IoError& error,
                              std::source_location where = std::source_location::current());

// Checks UTF-8 and hands the text to `read`; both failures carry the note.
template <typename T>
ConfigResult<T> parse_config_toml(std::span<const std::byte> bytes, const std::filesystem::path& path);

// Reads a whole file through the I/O driver; a missing file gives T's default.
template <typename T>
base::Task<ConfigResult<T>> load_config_file(std::filesystem::path path);

// The exclusive cross-process lock "<file>.lock", held until the guard is dropped.
base::Task<ConfigResult<base::LockFileGuard>> lock_config_file(std::filesystem::path path);

// Writes already formatted text through a unique temporary sibling.
base::Task<ConfigResult<void>> save_config_text(std::filesystem::path path, std::string text);

template <typename T>
base::Task<ConfigResult<void>> save_config_file(std::filesystem::path path, T value);

// Blocking whole-file read for the callers that must not wait on the runtime;
// a missing file gives T's default.
template <typename T>
ConfigResult<T> read_config_file_blocking(const std::filesystem::path& path);

namespace detail {
// The shared, non-generic halves of the templates below.
std::expected<std::string_view, ConfigError> checked_config_text(std::span<const std::byte> bytes,
                                                                 const std::filesystem::path& path);
ConfigError config_parse_error(const std::filesystem::path& path, std::string_view reader_text);
ConfigError config_format_error(const std::filesystem::path& path, std::string_view writer_text);
base::Task<std::expected<std::optional<std::string>, ConfigError>> read_config_bytes(std::filesystem::path path);
std::expected<std::optional<std::string>, ConfigError> read_config_bytes_blocking(const std::filesystem::path& path);
}  // namespace detail

template <typename T>
ConfigResult<T> parse_config_toml(std::span<const std::byte> bytes, const std::filesystem::path& path) {
  auto text = detail::checked_config_text(bytes, path);
  if (!text) return std::unexpected(std::move(text).error());
  std::expected<T, std::string> record = ConfigCodec<T>::read(*text);
  if (!record) return std::unexpected(detail::config_parse_error(path, record.error()));
  return std::move(*record);
}

template <typename T>
ConfigResult<T> parse_config_text(const std::optional<std::string>& content, const std::filesystem::path& path) {
  if (!content) return T{};
  return parse_config_toml<T>(std::as_bytes(std::span(content->data(), content->size())), path);
}

template <typename T>
base::Task<ConfigResult<T>> load_config_file(std::filesystem::path path) {
  auto content = co_await detail::read_config_bytes(path);
  if (!content) co_return std::unexpected(std::move(content).error());
  co_return parse_config_text<T>(*content, path);
}

template <typename T>
ConfigResult<T> read_config_file_blocking(const std::filesystem::path& path) {
  auto content = detail::read_config_bytes_blocking(path);
  if (!content) return std::unexpected(std::move(content).error());
  return parse_config_text<T>(*content, path);
}

template <typename T>
base::Task<ConfigResult<void>> save_config_file(std::filesystem::path path, T value) {
  std::expected<std::string, std::string> text = ConfigCodec<T>::write(value);
  if (!text) co_return std::unexpected(detail::config_format_error(path, text.error()));
  co_return co_await save_config_text(std::move(path), std::move(*text));
}

}  // namespace murv::revision
