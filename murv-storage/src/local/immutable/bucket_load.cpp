#include "murv-storage/src/local/immutable/bucket_load.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "murv-base/src/log/log.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/bucket_file.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

namespace {

using error_set::Result;

std::span<const std::uint8_t> as_u8(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Reads the rest of a current-layout file straight into the table chunks.
Task<io::IoResult<void>> read_into_tables(const io::DriverFile& file, BucketTables& tables) {
  std::uint64_t offset = BUCKET_HEADER_SIZE;
  std::vector<std::span<std::byte>> ranges = growvec_chunk_bytes_mut(tables.order);
  for (auto range : growvec_chunk_bytes_mut(tables.records)) ranges.push_back(range);
  for (auto range : ranges) {
    auto read = co_await file.read_exact_into(range, offset);
    if (!read) co_return std::unexpected(read.error());
    offset += range.size();
  }
  co_return io::IoResult<void>{};
}

// Moves an undecodable file out of the bucket's way under a name of its own.
Task<io::IoResult<std::filesystem::path>> set_aside(const std::filesystem::path& path, std::uint32_t b) {
  std::uint64_t now = unix_now_seconds();
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path target = path.parent_path() / quarantine_name(b, now, attempt);
    auto existing = co_await io::driver().symlink_metadata(target);
    if (existing) continue;
    auto moved = co_await io::driver().rename_file(path, target);
    if (!moved) co_return std::unexpected(moved.error());
    co_return target;
  }
}

struct Decoded {
  std::optional<LoadedBucket> bucket;
  std::optional<std::string> corrupt;
  std::optional<std::uint32_t> newer;
  std::optional<io::IoError> failure;
};

Task<Decoded> decode_opened(io::OpenedFile& opened, const std::filesystem::path& path) {
  Decoded out;
  std::uint64_t size = opened.metadata.size;
  auto first = as_u8(opened.content.span());
  BucketShape shape = classify_bucket(first, size, path.string());
  switch (shape.kind) {
    case BucketShape::Kind::Corrupt:
      out.corrupt = shape.failure;
      co_return out;
    case BucketShape::Kind::Newer:
      out.newer = shape.version;
      co_return out;
    case BucketShape::Kind::Empty:
      out.bucket.emplace();
      co_return out;
    case BucketShape::Kind::Records:
      break;
  }
  LoadedBucket loaded;
  loaded.legacy = shape.version < 3;
  loaded.converted = is_legacy_version(shape.version);
  const bool whole = first.size() >= size;
  if (!is_legacy_version(shape.version) && !whole) {
    loaded.tables.order = base::growvec_with_len<PositionTable>(shape.count);
    loaded.tables.records = base::growvec_with_len<EntryTable>(shape.count);
    auto read = co_await read_into_tables(opened.file, loaded.tables);
    if (!read) {
      if (read.error().kind() == io::IoErrorKind::UnexpectedEof) {
        out.corrupt = fmt::format("read bucket data: {}", read.error().to_string());
      } else {
        out.failure = read.error();
      }
      co_return out;
    }
  } else {
    io::SharedBytes body_bytes;
    std::span<const std::uint8_t> body;
    if (whole) {
      body = first.subspan(BUCKET_HEADER_SIZE);
    } else {
      auto rest = co_await opened.file.read_exact_at(size - BUCKET_HEADER_SIZE, BUCKET_HEADER_SIZE);
      if (!rest) {
        if (rest.error().kind() == io::IoErrorKind::UnexpectedEof) {
          out.corrupt = fmt::format("read bucket data: {}", rest.error().to_string());
        } else {
          out.failure = rest.error();
        }
        co_return out;
      }
      body_bytes = std::move(*rest);
      body = as_u8(body_bytes.span());
    }
    struct PositionSink {
      PositionTable& t;
      void push_back(std::uint32_t v) { growvec_push(t, v); }
    } positions{loaded.tables.order};
    struct EntrySink {
      EntryTable& t;
      void push_back(const ImmutableStoreEntry& e) { growvec_push(t, e); }
    } entries{loaded.tables.records};
    if (auto failure = decode_bucket_body(body, shape.version, shape.count, positions, entries)) {
      out.corrupt = *failure;
      co_return out;
    }
  }
  struct PositionView {
    const PositionTable& t;
    std::size_t size() const { return growvec_len(t); }
    std::uint32_t operator[](std::size_t i) const { return growvec_get(t, i); }
  };
  struct EntryView {
    const EntryTable& t;
    std::size_t size() const { return growvec_len(t); }
    const ImmutableStoreEntry& operator[](std::size_t i) const { return growvec_get(t, i); }
  };
  if (auto failure = check_bucket_order(PositionView{loaded.tables.order}, EntryView{loaded.tables.records})) {
    out.corrupt = *failure;
    co_return out;
  }
  out.bucket = std::move(loaded);
  co_return out;
}

}  // namespace

Task<Result<LoadedBucket, StoreError>> read_bucket_file(const std::filesystem::path& store_dir, IndexGroup& group,
                                                        std::uint32_t b) {
  const std::filesystem::path path = bucket_file_path(store_dir, group.number, b);
  auto opened = co_await io::driver().read_open_file(path, io::OpenOptions::for_read(), BUCKET_FIRST_READ);
  if (!opened) {
    if (opened.error().kind() == io::IoErrorKind::NotFound) co_return LoadedBucket{};
    group.damaged.store(true);
    co_return std::unexpected(
        error_set::wrap_error_with_message<StoreError>(std::move(opened).error(), "Failed to deserialize storage bucket"));
  }
  Decoded decoded = co_await decode_opened(*opened, path);
  if (decoded.bucket) co_return std::move(*decoded.bucket);
  if (decoded.failure) {
    group.damaged.store(true);
    co_return std::unexpected(
        error_set::wrap_error_with_message<StoreError>(std::move(*decoded.failure), "Failed to deserialize storage bucket"));
  }
  if (decoded.newer) {
    co_return std::unexpected(error_set::wrap_error_with_message<StoreError>(
        io::IoError::from_kind(io::IoErrorKind::Other,
                               fmt::format("Incompatible store version {} encountered, please update your client to "
                                           "the latest version",
                                           *decoded.newer)),
        "Failed to deserialize storage bucket"));
  }
  MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                "Resetting corrupt immutable bucket {} after deserialize failure: {}. Bucket lookup state lost; pack "
                "file payloads remain until compaction.",
                path.string(), *decoded.corrupt);
  // From here on the group's pack files may hold the only copies of the lost
  // entries' payloads: compaction must not reclaim them.
  group.damaged.store(true);
  opened->file = io::DriverFile{};
  auto kept = co_await set_aside(path, b);
  if (!kept) {
    if (kept.error().kind() != io::IoErrorKind::NotFound) {
      co_return std::unexpected(
          error_set::wrap_error_with_message<StoreError>(std::move(kept).error(), "Failed to remove corrupt storage bucket"));
    }
  } else {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                  "Corrupt immutable bucket {} kept as {}; compaction leaves group {} alone while it is there",
                  path.string(), kept->filename().string(), group.number);
  }
  co_return LoadedBucket{};
}

Task<Result<void, StoreError>> ensure_bucket_loaded(ImmutableStore& store, IndexGroup& group, std::uint32_t b,
                                                    IndexBucket& bucket) {
  if (bucket.loaded.load(std::memory_order_acquire)) co_return Result<void, StoreError>{};
  if (!store.disk_root()) {
    bucket.loaded.store(true, std::memory_order_release);
    co_return Result<void, StoreError>{};
  }
  auto permit = co_await bucket.load_lock.acquire();
  if (bucket.loaded.load(std::memory_order_acquire)) co_return Result<void, StoreError>{};
  MURV_CO_TRY(LoadedBucket loaded, co_await read_bucket_file(*store.disk_root(), group, b));
  const std::size_t count = bucket_entry_count(loaded.tables);
  bucket.tables = std::move(loaded.tables);
  bucket.legacy = loaded.legacy;
  bucket.loaded.store(true, std::memory_order_release);
  if (count > 0) report_fragments(store.maintenance(), count);
  if (loaded.converted && count > 0) group.mark_dirty(b);
  co_return Result<void, StoreError>{};
}

bool has_legacy_bucket_files(const std::filesystem::path& index_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator groups(index_dir, ec);
  if (ec) return false;
  for (const auto& group : groups) {
    std::error_code type_ec;
    if (!group.is_directory(type_ec) || group.is_symlink(type_ec)) continue;
    std::filesystem::directory_iterator files(group.path(), ec);
    if (ec) continue;
    for (const auto& file : files) {
      std::string name = file.path().filename().string();
      if (name.size() < 6 || !name.starts_with("index_") || name.ends_with(".new")) continue;
      int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      std::uint8_t bytes[4];
      ssize_t got;
      do {
        got = ::pread(fd, bytes, 4, 0);
      } while (got < 0 && errno == EINTR);
      ::close(fd);
      if (got != 4) continue;
      std::uint32_t version;
      std::memcpy(&version, bytes, 4);
      if (version < 4) return true;
    }
  }
  return false;
}

Task<bool> group_has_set_aside_buckets(std::filesystem::path group_dir) {
  auto listing = co_await io::driver().read_dir(group_dir);
  // A folder that cannot be listed may hold one: the caller must not rely on
  // the group's index being whole.
  if (!listing) co_return listing.error().kind() != io::IoErrorKind::NotFound;
  for (;;) {
    auto entry = co_await listing->next_entry();
    if (!entry) co_return false;
    if (!*entry) co_return true;
    if (is_quarantine_name((*entry)->file_name)) co_return true;
  }
}

}  // namespace murv::storage
