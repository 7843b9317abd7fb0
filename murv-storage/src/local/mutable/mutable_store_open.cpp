#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

namespace es = murv::error_set;
using es::StoreError;

namespace {

constexpr std::string_view kMutableTarget = "murv_storage::local::mutable_store";

bool directory_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && !ec;
}

std::vector<std::shared_ptr<MutableGroup>> build_groups(const std::array<LevelMarker, 256>& markers,
                                                        std::uint64_t default_level, std::uint32_t bucket_version,
                                                        std::uint64_t bucket_limit) {
  std::vector<std::shared_ptr<MutableGroup>> groups;
  groups.reserve(256);
  for (const auto& marker : markers) {
    std::uint64_t level = default_level;
    std::uint64_t disk_level = 0;
    if (marker.kind == LevelMarker::Kind::Level) {
      // An odd recorded level differs from the level used, so the next flush rewrites
      // the marker to match the files it writes.
      level = normalized_level(marker.level);
      disk_level = marker.level;
    } else if (marker.kind == LevelMarker::Kind::Unmarked) {
      level = 256;
    }
    groups.push_back(std::make_shared<MutableGroup>(level, disk_level, bucket_limit, bucket_version));
  }
  return groups;
}

struct VersionRecord {
  MutableStoreVersion version = MutableStoreVersion::Initial;
  bool newer = false;
  std::optional<io::IoError> unreadable;
};

base::Task<VersionRecord> read_version_record(const std::filesystem::path& path) {
  auto bytes = co_await io::driver().read_file(path);
  if (!bytes) {
    // Only a missing record means the first layout; a record that exists but cannot
    // be read must not be overwritten with a guess.
    if (bytes.error().kind() == io::IoErrorKind::NotFound) co_return VersionRecord{};
    co_return VersionRecord{MutableStoreVersion::Initial, false, std::move(bytes).error()};
  }
  std::uint32_t value = 0;
  if (bytes->size() >= 4) {
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>((*bytes)[i]) << (8 * i);
    if (value == 2) co_return VersionRecord{MutableStoreVersion::TypedItems, false};
    if (value == 3) co_return VersionRecord{MutableStoreVersion::LazyFanOut, false};
    // A store written by a later program: reading it as the first layout would
    // rewrite it downwards and mark it for an upgrade it must not get.
    if (value > 3) co_return VersionRecord{MutableStoreVersion::Initial, true};
  }
  MURV_LOG_DEBUG(kMutableTarget, "Mutable store NOT at latest version: {}",
                 mutable_store_version_name(MutableStoreVersion::Initial));
  co_return VersionRecord{};
}

}  // namespace

base::Task<io::IoResult<void>> write_mutable_store_version(std::filesystem::path folder, MutableStoreVersion version) {
  const auto value = static_cast<std::uint32_t>(version);
  std::array<std::byte, 4> bytes{};
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  auto data = io::SharedBytes::copy_from(std::span<const std::byte>(bytes));
  co_return co_await io::driver().write_file_atomic(folder / "version.tmp", folder / "version",
                                                    io::OpenOptions::for_write_create_truncate(),
                                                    io::WriteSource::from(std::move(data)));
}

base::Task<es::Result<std::shared_ptr<LocalMutableStore>, StoreError>> open_mutable_store(
    std::optional<std::filesystem::path> root, MutableStoreSettings settings) {
  LocalMutableStore::Parts parts;
  parts.strict = settings.strict;
  parts.write_behind_seconds = settings.write_behind_seconds;

  std::array<LevelMarker, 256> markers;
  markers.fill(LevelMarker::absent());
  if (!root) {
    parts.groups = build_groups(markers, settings.default_level, MUTABLE_BUCKET_VERSION, settings.bucket_limit);
    co_return std::make_shared<LocalMutableStore>(std::move(parts));
  }

  const auto folder = *root / "mutable";
  if (!co_await io::driver().file_metadata(folder)) (void)co_await io::driver().create_dir_all(folder);
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) {
    co_return std::unexpected(es::wrap_error_with_message<StoreError>(es::OsError::from_errno(ec.value()),
                                                      "acquiring mutable store lock"));
  }
  MURV_CO_TRY(auto lock, co_await base::wait_file_lock(canonical / "lock"), "acquiring mutable store lock");
  parts.lock.emplace(std::move(lock));

  const bool index_existed = directory_exists(folder / "index");
  VersionRecord record = co_await read_version_record(folder / "version");
  if (record.unreadable) {
    co_return std::unexpected(
        es::wrap_error_with_message<StoreError>(std::move(*record.unreadable), "reading mutable store version"));
  }
  if (record.newer) {
    co_return std::unexpected(
        es::forward<StoreError>(es::Result<void, StoreError>(
                                    std::unexpect, es::internal_error_from_text<StoreError>(INCOMPATIBLE_VERSION_MESSAGE)),
                                "reading mutable store version")
            .error());
  }
  parts.version = record.version;
  if (record.version == MutableStoreVersion::Initial) {
    parts.needs_typed_upgrade = index_existed;
    auto written = co_await write_mutable_store_version(
        folder, index_existed ? MutableStoreVersion::Initial : MutableStoreVersion::LazyFanOut);
    if (!written) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(written).error(), "Failed to upgrade mutable store"));
    }
  }

  const bool index_exists = directory_exists(folder / "index");
  base::JoinSet<es::Result<GroupLevelScan, es::InternalError>> scans;
  for (std::uint32_t g = 0; g < 256; ++g) scans.spawn(scan_group_level(g, group_directory(folder, g)));
  bool any_marker = false;
  while (auto done = co_await scans.join_next()) {
    if (!*done) co_return std::unexpected(es::new_internal_error<StoreError>("level marker task"));
    if (!**done) co_return std::unexpected(StoreError::from_erased(std::move(**done).error().erase()));
    const GroupLevelScan& scan = ***done;
    markers[scan.group] = scan.marker;
    any_marker = any_marker || scan.marker.kind == LevelMarker::Kind::Level;
  }

  std::uint64_t default_level = settings.default_level;
  std::uint32_t bucket_version = MUTABLE_BUCKET_VERSION;
  if (!any_marker && index_exists && record.version == MutableStoreVersion::TypedItems) {
    default_level = 256;
    bucket_version = 2;
  }
  parts.groups = build_groups(markers, default_level, bucket_version, settings.bucket_limit);
  parts.folder = folder;
  co_return std::make_shared<LocalMutableStore>(std::move(parts));
}

base::Task<es::Result<std::shared_ptr<LocalMutableStore>, StoreError>> create_repository_mutable_store(
    std::optional<std::filesystem::path> root, MutableStoreSettings settings) {
  co_return es::forward<StoreError>(co_await open_mutable_store(std::move(root), settings),
                                    "Failed to create data store for repository");
}

}  // namespace murv::storage
