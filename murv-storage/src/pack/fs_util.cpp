#include "murv-storage/src/pack/fs_util.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-io/src/driver/io_driver.hpp"

namespace murv::storage {

bool is_transient_io_error(const io::IoError& error) {
  switch (error.kind()) {
    case io::IoErrorKind::WouldBlock:
    case io::IoErrorKind::TimedOut:
    case io::IoErrorKind::Interrupted:
      return true;
    default:
      return io::is_sharing_violation(error) || io::is_lock_violation(error);
  }
}

namespace {

bool gone(const io::IoResult<void>& result) {
  return result || result.error().kind() == io::IoErrorKind::NotFound;
}

}  // namespace

base::Task<io::IoResult<void>> force_remove_path(std::filesystem::path path) {
  auto& driver = io::driver();
  auto metadata = co_await driver.symlink_metadata(path);
  if (!metadata) {
    if (metadata.error().kind() == io::IoErrorKind::NotFound) co_return io::IoResult<void>{};
    co_return std::unexpected(std::move(metadata).error());
  }
  const std::uint32_t writable_attributes = metadata->attributes & ~io::kAttributeReadOnly;

  if (!metadata->is_dir()) {
    auto removed = co_await driver.remove_file(path);
    if (gone(removed)) co_return io::IoResult<void>{};
    (void)co_await driver.set_file_attributes(path, writable_attributes);
    removed = co_await driver.remove_file(path);
    if (gone(removed)) co_return io::IoResult<void>{};
    co_return removed;
  }

  auto removed = co_await driver.remove_dir_all(path);
  if (gone(removed)) co_return io::IoResult<void>{};
  MURV_LOG_DEBUG("murv_storage::fs_util", "Error deleting directory {}: {} - retry after setting write permission",
                 path.string(), removed.error().to_string());
  (void)co_await driver.set_file_attributes(path, writable_attributes);
  removed = co_await driver.remove_dir_all(path);
  if (gone(removed)) co_return io::IoResult<void>{};
  co_return removed;
}

}  // namespace murv::storage
