#include "murv-storage/src/local/immutable/bucket_write.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/immutable/bucket_file.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

// Releases a temporary file its writer gave up: the bucket is dirty again and
// the file goes.
struct TempFileGuard {
  std::atomic<std::uint8_t>* dirty;
  std::filesystem::path path;
  bool kept = false;
};

Task<void> remove_temp_file(TempFileGuard& guard) {
  if (guard.kept) co_return;
  guard.dirty->store(1, std::memory_order_release);
  auto removed = co_await io::driver().remove_file(guard.path);
  if (!removed && removed.error().kind() != io::IoErrorKind::NotFound) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to remove temporary file {}: {}", guard.path.string(),
                  removed.error().to_string());
  }
}

// What the file write holds while it reads the tables: the header bytes and
// the bucket's read guard, released right after the last byte.
struct TableWriteOwner {
  std::array<std::uint8_t, BUCKET_HEADER_SIZE> header;
  base::RwLock::ReadGuard guard;
};

}  // namespace

Task<Result<void, StoreError>> write_bucket_file(std::filesystem::path target, IndexBucket& bucket,
                                                 base::RwLock::ReadGuard guard, IndexGroup& group, std::uint32_t b,
                                                 bool sync_folder) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  TempFileGuard temp{&group.dirty[b & 0xFF], temporary};

  std::filesystem::path parent = target.parent_path();
  if (!co_await io::driver().file_metadata(parent)) (void)co_await io::driver().create_dir_all(parent);

  const std::size_t count = growvec_len(bucket.tables.records);
  if (count != growvec_len(bucket.tables.order)) {
    guard = {};
    co_await remove_temp_file(temp);
    co_return std::unexpected(error_set::wrap_error_with_message<StoreError>(
        io::IoError::from_kind(io::IoErrorKind::Other, "Immutable store entry and index count mismatch"),
        "Failed to serialize storage bucket"));
  }
  auto owner = std::make_shared<TableWriteOwner>(TableWriteOwner{bucket_header(group.bucket_version, count), std::move(guard)});
  io::WriteSource source;
  source.pieces.push_back(std::as_bytes(std::span(owner->header)));
  for (auto range : growvec_chunk_bytes(bucket.tables.order)) source.pieces.push_back(range);
  for (auto range : growvec_chunk_bytes(bucket.tables.records)) source.pieces.push_back(range);
  source.owner = std::move(owner);

  auto written = co_await io::driver().write_file_atomic(temporary, target, io::OpenOptions::for_write_create_truncate(),
                                                         std::move(source), sync_folder);
  if (!written) {
    co_await remove_temp_file(temp);
    co_return std::unexpected(
        error_set::wrap_error_with_message<StoreError>(std::move(written).error(), "Failed to serialize storage bucket"));
  }
  temp.kept = true;
  co_return Result<void, StoreError>{};
}

Task<Result<void, StoreError>> write_bucket_in_place(IndexGroup& group, const std::filesystem::path& store_dir,
                                                     std::uint32_t b, IndexBucket& bucket,
                                                     base::RwLock::ReadGuard guard, bool sync_folder) {
  auto permit = co_await bucket.load_lock.acquire();
  if (group.dirty[b & 0xFF].exchange(0) == 0) co_return Result<void, StoreError>{};
  co_return co_await write_bucket_file(bucket_file_path(store_dir, group.number, b), bucket, std::move(guard), group, b,
                                       sync_folder);
}

}  // namespace murv::storage
