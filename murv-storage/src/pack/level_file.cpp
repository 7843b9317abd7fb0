#include "murv-storage/src/pack/level_file.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::storage {

namespace {

constexpr std::string_view kFanOutTarget = "murv_storage::local::fan_out";

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

}  // namespace

std::array<std::byte, LEVEL_HEADER_SIZE> encode_level_header(std::uint32_t level) {
  std::array<std::byte, LEVEL_HEADER_SIZE> bytes{};
  store_le32(bytes.data(), LEVEL_MAGIC);
  store_le32(bytes.data() + 4, LEVEL_VERSION);
  store_le32(bytes.data() + 8, level);
  store_le32(bytes.data() + 12, 0);
  return bytes;
}

io::IoResult<std::uint32_t> decode_level_header(std::span<const std::byte> bytes) {
  if (bytes.size() < LEVEL_HEADER_SIZE) {
    return std::unexpected(io::IoError::from_kind(
        io::IoErrorKind::UnexpectedEof,
        fmt::format("level header file is {} bytes, expected {}", bytes.size(), LEVEL_HEADER_SIZE)));
  }
  const std::uint32_t magic = load_le32(bytes.data());
  if (magic != LEVEL_MAGIC) {
    return std::unexpected(io::IoError::from_kind(
        io::IoErrorKind::InvalidData,
        fmt::format("level header file has invalid magic 0x{:08x}, expected 0x{:08x}", magic, LEVEL_MAGIC)));
  }
  const std::uint32_t version = load_le32(bytes.data() + 4);
  if (version != LEVEL_VERSION) {
    return std::unexpected(io::IoError::from_kind(
        io::IoErrorKind::InvalidData,
        fmt::format("level header file has unsupported version {}, expected {}", version, LEVEL_VERSION)));
  }
  return load_le32(bytes.data() + 8);
}

std::uint64_t normalized_level(std::uint64_t level) {
  if (level < 2) return 1;
  return std::bit_floor(level > 256 ? std::uint64_t{256} : level);
}

std::uint32_t bucket_of(std::uint64_t level, std::uint8_t key_byte1) {
  const int shift = 8 - std::countr_zero(normalized_level(level));
  return static_cast<std::uint32_t>(key_byte1) >> shift;
}

std::string hex_byte_suffix(std::string_view text, std::uint8_t byte) {
  return fmt::format("{}{:02x}", text, byte);
}

std::filesystem::path group_directory(const std::filesystem::path& store_directory, std::uint32_t group) {
  return store_directory / "index" / hex_byte_suffix("", static_cast<std::uint8_t>(group));
}

std::filesystem::path bucket_file_path(const std::filesystem::path& store_directory, std::uint32_t group,
                                       std::uint32_t bucket) {
  return group_directory(store_directory, group) / hex_byte_suffix("index_", static_cast<std::uint8_t>(bucket));
}

bool is_bucket_file_name(std::string_view name) {
  if (name.size() < 6 || !error_set::is_valid_utf8(name)) return false;
  if (!name.starts_with("index_")) return false;
  return !name.ends_with(".new");
}

base::Task<io::IoResult<std::optional<std::uint32_t>>> read_level_header(std::filesystem::path path) {
  auto bytes = co_await io::driver().read_file(path);
  if (!bytes) {
    if (bytes.error().kind() == io::IoErrorKind::NotFound) co_return std::optional<std::uint32_t>();
    co_return std::unexpected(std::move(bytes).error());
  }
  auto level = decode_level_header(bytes->span());
  if (!level) co_return std::unexpected(std::move(level).error());
  co_return std::optional<std::uint32_t>(*level);
}

base::Task<io::IoResult<void>> write_level_header(std::filesystem::path path, std::uint32_t level, bool sync) {
  const auto header = encode_level_header(level);
  auto bytes = io::SharedBytes::copy_from(std::span<const std::byte>(header));
  const auto temporary = with_suffix(path, ".tmp");
  io::IoResult<void> written;
  if (sync) {
    written = co_await io::driver().write_file_atomic(temporary, path, io::OpenOptions::for_write_create_truncate(),
                                                      io::WriteSource::from(std::move(bytes)));
  } else {
    // Still through a temporary name: a crash must never leave a torn marker behind.
    auto plain = co_await io::driver().write_file(temporary, std::move(bytes), false);
    if (plain) {
      written = co_await io::driver().rename_file(temporary, path);
    } else {
      written = std::unexpected(std::move(plain).error());
    }
  }
  if (!written) {
    (void)co_await io::driver().remove_file(temporary);
    co_return std::unexpected(std::move(written).error());
  }
  co_return io::IoResult<void>{};
}

base::Task<io::IoResult<LevelMarker>> read_level_marker(std::filesystem::path group_dir) {
  auto level = co_await read_level_header(group_dir / LEVEL_FILE_NAME);
  if (!level) co_return std::unexpected(std::move(level).error());
  if (*level) co_return LevelMarker::marked(**level);

  auto listing = co_await io::driver().read_dir(group_dir);
  if (!listing) co_return LevelMarker::absent();
  for (;;) {
    auto entry = co_await listing->next_entry();
    if (!entry) break;
    if (!*entry) continue;
    if (is_bucket_file_name((*entry)->file_name)) co_return LevelMarker::unmarked();
  }
  co_return LevelMarker::absent();
}

base::Task<io::IoResult<std::optional<std::uint32_t>>> recover_pending_level(std::filesystem::path group_dir,
                                                                               bool sync) {
  auto pending = co_await read_level_header(group_dir / LEVEL_PENDING_FILE_NAME);
  if (!pending) co_return std::unexpected(std::move(pending).error());
  if (!*pending) co_return std::optional<std::uint32_t>();
  const std::uint32_t level = **pending;

  for (std::uint32_t bucket = 0; bucket < level && bucket < 256; ++bucket) {
    const auto target = group_dir / hex_byte_suffix("index_", static_cast<std::uint8_t>(bucket));
    const auto source = with_suffix(target, ".new");
    auto renamed = co_await io::driver().rename_file(source, target);
    if (!renamed && renamed.error().kind() != io::IoErrorKind::NotFound) {
      MURV_LOG_WARN(kFanOutTarget, "Recovery rename {} -> {} failed: {}", source.string(), target.string(),
                    renamed.error().to_string());
    }
  }

  auto marked = co_await write_level_header(group_dir / LEVEL_FILE_NAME, level, sync);
  if (!marked) co_return std::unexpected(std::move(marked).error());

  auto removed = co_await io::driver().remove_file(group_dir / LEVEL_PENDING_FILE_NAME);
  if (!removed && removed.error().kind() != io::IoErrorKind::NotFound) {
    co_return std::unexpected(std::move(removed).error());
  }
  co_return std::optional<std::uint32_t>(level);
}

base::Task<error_set::Result<GroupLevelScan, error_set::InternalError>> scan_group_level(
    std::uint32_t group, std::filesystem::path group_dir) {
  std::error_code ec;
  if (!std::filesystem::exists(group_dir, ec) || ec) co_return GroupLevelScan{group, LevelMarker::absent()};

  MURV_CO_TRY_VOID(co_await recover_pending_level(group_dir, false),
                   "Failed to recover pending level transition for group");
  MURV_CO_TRY(auto marker, co_await read_level_marker(group_dir), "Failed to read level marker for group");
  co_return GroupLevelScan{group, marker};
}

base::Task<void> write_missing_level_marker(std::filesystem::path store_directory, std::uint32_t group,
                                            std::atomic<std::uint64_t>& disk_level, std::uint64_t level, bool sync) {
  if (disk_level.load() != 0) co_return;
  if (level == 256) co_return;
  auto path = group_directory(store_directory, group) / LEVEL_FILE_NAME;
  auto written = co_await write_level_header(path, static_cast<std::uint32_t>(level), sync);
  if (written) {
    disk_level.store(level);
  } else {
    MURV_LOG_WARN(kFanOutTarget, "Failed to write level marker for group {}: {}", group,
                  written.error().to_string());
  }
}

}  // namespace murv::storage
