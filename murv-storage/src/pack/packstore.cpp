#include "murv-storage/src/pack/packstore.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/local/maintenance/store_maintenance.hpp"
#include "murv-storage/src/pack/fs_util.hpp"
#include "murv-storage/src/pack/packfile_format.hpp"

namespace murv::storage {

namespace es = murv::error_set;
using es::StoreError;

namespace {

constexpr std::string_view kPackstoreTarget = "murv_storage::packstore";
constexpr std::uint64_t kMemoryGrowth = 0x400000;

// A pack file is opened for reading and writing, others may only read it.
io::OpenOptions packfile_options(bool create) {
  io::OpenOptions options;
  options.share_mode = 1;
  options.read = true;
  options.write = true;
  options.create = create;
  options.truncate = create;
  return options;
}

io::SharedBytes shared_view(const Bytes& bytes) {
  auto owner = std::make_shared<Bytes>(bytes);
  auto span = std::as_bytes(owner->span());
  return io::SharedBytes(std::move(owner), span);
}

Bytes storage_view(io::SharedBytes bytes) {
  auto owner = std::make_shared<io::SharedBytes>(std::move(bytes));
  auto* data = reinterpret_cast<const std::uint8_t*>(owner->data());
  const std::size_t size = owner->size();
  return Bytes(std::move(owner), data, size);
}

}  // namespace

Packstore::Packstore(std::optional<std::filesystem::path> directory, std::uint32_t writable_target,
                     std::shared_ptr<StoreMaintenance> maintenance)
    : directory_(std::move(directory)),
      writable_target_(std::max<std::uint32_t>(writable_target, 1)),
      maintenance_(std::move(maintenance)) {}

base::Task<es::Result<std::shared_ptr<Packfile>, StoreError>> Packstore::open_packfile(std::uint32_t id,
                                                                                       bool existing) {
  auto entry = std::make_shared<Packfile>(id);
  if (!directory_) co_return entry;
  const auto path = *directory_ / packfile_name(id);
  auto opened = co_await io::driver().open_file(path, packfile_options(!existing));
  if (!opened) {
    co_return std::unexpected(
        es::wrap_error_with_message<StoreError>(std::move(opened).error(),
                                                fmt::format("Failed opening packstore file {}", path.string())));
  }
  if (existing) {
    auto length = co_await opened->file_len();
    if (!length) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(
          std::move(length).error(), fmt::format("Failed reading packstore file size {}", path.string())));
    }
    entry->size = length->size;
  }
  entry->file = std::move(*opened);
  co_return entry;
}

base::Task<es::Result<void, StoreError>> Packstore::scan_directory_locked(std::uint64_t& total) {
  auto& driver = io::driver();
  const auto& dir = *directory_;
  if (!co_await driver.file_metadata(dir)) {
    auto created = co_await driver.create_dir_all(dir);
    if (!created) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(
          std::move(created).error(), fmt::format("Failed to create packstore directory {}", dir.string())));
    }
  }
  auto listing = co_await driver.read_dir(dir);
  if (!listing) {
    co_return std::unexpected(es::wrap_error_with_message<StoreError>(
        std::move(listing).error(), fmt::format("Failed to read packstore directory {}", dir.string())));
  }
  std::uint32_t max = 0;
  for (;;) {
    auto next = co_await listing->next_entry();
    if (!next) break;
    if (!*next) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(
          std::move(*next).error(), fmt::format("Failed to read packstore directory {}", dir.string())));
    }
    const io::DirEntry& entry = **next;
    if (entry.is_link || !entry.metadata || entry.metadata->is_dir()) continue;
    if (auto id = parse_packfile_name(entry.file_name)) max = std::max(max, *id);
  }

  for (std::uint32_t id = 1; id <= max && id != 0; ++id) {
    const auto path = dir / packfile_name(id);
    auto metadata = co_await driver.symlink_metadata(path);
    bool existing = true;
    if (!metadata) {
      // A gap in the numbering becomes an empty pack file. Any other failure may hide
      // an existing file, which must never be opened with truncation.
      if (metadata.error().kind() != io::IoErrorKind::NotFound) {
        co_return std::unexpected(es::wrap_error_with_message<StoreError>(
            std::move(metadata).error(), fmt::format("Failed opening packstore file {}", path.string())));
      }
      existing = false;
    }
    MURV_CO_TRY(auto entry, co_await open_packfile(id, existing));
    total += entry->size;
    if (!packfile_is_full(entry->size)) writable_.push_back(id);
    packfiles_.push_back(std::move(entry));
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> Packstore::open_writable_packfiles_locked() {
  while (writable_.size() < writable_target_) {
    const auto id = static_cast<std::uint32_t>(packfiles_.size() + 1);
    MURV_CO_TRY(auto entry, co_await open_packfile(id, false));
    packfiles_.push_back(std::move(entry));
    writable_.push_back(id);
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> Packstore::load() {
  std::uint64_t total = 0;
  {
    auto list_guard = co_await packfiles_lock_.write();
    auto writable_guard = co_await writable_lock_.write();
    if (!writable_.empty()) co_return es::Result<void, StoreError>{};
    if (packfiles_.empty() && directory_) {
      auto scanned = co_await scan_directory_locked(total);
      if (!scanned) {
        // A partial list would make the next top-up create (and truncate) a pack file
        // that exists on disk but was not opened yet; scan afresh next time instead.
        packfiles_.clear();
        writable_.clear();
        co_return scanned;
      }
    }
    MURV_CO_TRY_VOID(co_await open_writable_packfiles_locked());
  }
  if (maintenance_ && total != 0) report_pack_bytes(maintenance_, total);
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<StoreLocation, StoreError>> Packstore::store(Bytes payload) {
  if (payload.empty()) co_return es::fail_text("Failed to store invalid zero sized buffer");
  bool loaded;
  {
    auto writable_guard = co_await writable_lock_.read();
    loaded = !writable_.empty();
  }
  if (!loaded) {
    MURV_CO_TRY_VOID(co_await load());
  }

  std::shared_ptr<Packfile> entry;
  bool full = false;
  StoreLocation location;
  {
    auto list_guard = co_await packfiles_lock_.read();
    std::optional<base::RwLock::WriteGuard> entry_guard;
    {
      auto writable_guard = co_await writable_lock_.read();
      if (writable_.empty()) co_return es::fail_text("No more packfiles");
      const std::size_t n = writable_.size();
      // Spreads concurrent appends over the writable pack files.
      const std::size_t start =
          (payload.size() + reinterpret_cast<std::uintptr_t>(payload.data())) % n;
      for (std::size_t tried = 0; tried < n; ++tried) {
        entry = packfiles_[writable_[(start + tried) % n] - 1];
        if (auto guard = entry->lock.try_write()) {
          entry_guard.emplace(std::move(*guard));
          break;
        }
      }
    }
    if (!entry_guard) entry_guard.emplace(co_await entry->lock.write());

    const std::uint64_t offset = entry->size;
    if (offset > 0xFFFFFFFFULL || offset + payload.size() > 0x100000000ULL) {
      co_return es::fail_text("Failed to store payload beyond the 32-bit pack file offset range");
    }
    entry->needs_sync.store(true);
    if (entry->file) {
      MURV_CO_TRY_VOID(co_await write_packfile_at(*entry->file, offset, payload));
      entry->size += payload.size();
      full = packfile_is_full(entry->size);
    } else {
      auto& buffer = entry->buffer;
      const std::size_t spare = buffer.capacity() - buffer.size();
      if (spare < payload.size() && spare < kMemoryGrowth) buffer.reserve(buffer.capacity() + kMemoryGrowth);
      buffer.insert(buffer.end(), payload.data(), payload.data() + payload.size());
      entry->size += payload.size();
    }
    location = StoreLocation{entry->id, static_cast<std::uint32_t>(offset)};
  }
  if (full) co_await retire_writable_packfile(location.pack_file);
  co_return location;
}

base::Task<es::Result<std::shared_ptr<Packfile>, StoreError>> Packstore::packfile_for(
    std::uint32_t pack_file, base::RwLock::ReadGuard& list_guard) {
  if (packfiles_.empty()) {
    list_guard = base::RwLock::ReadGuard();
    MURV_CO_TRY_VOID(co_await load());
    list_guard = co_await packfiles_lock_.read();
  }
  const std::size_t index = pack_file - 1;
  if (index >= packfiles_.size()) co_return es::fail_text("Invalid packfile");
  co_return packfiles_[index];
}

base::Task<es::Result<Bytes, StoreError>> Packstore::read(std::uint32_t pack_file, std::uint32_t pack_offset,
                                                          std::uint32_t size) {
  if (size == 0) co_return Bytes();
  if (pack_file == 0) co_return es::fail_text("Invalid packfile");
  auto list_guard = co_await packfiles_lock_.read();
  MURV_CO_TRY(auto entry, co_await packfile_for(pack_file, list_guard));
  auto entry_guard = co_await entry->lock.read();
  if (entry->id != pack_file) co_return es::fail_text("Packfile ID mismatch index");
  if (entry->file) {
    const io::DriverFile& file = *entry->file;
    auto bytes = co_await retry_transient_io([&] { return file.read_exact_at(size, pack_offset); });
    if (!bytes) {
      co_return std::unexpected(
          es::wrap_error_with_message<StoreError>(std::move(bytes).error(), "Failed reading from packstore file"));
    }
    co_return storage_view(std::move(*bytes));
  }
  if (std::uint64_t{pack_offset} + size > entry->buffer.size()) {
    co_return es::fail_text("Failed reading from packstore buffer, boundary violation");
  }
  co_return Bytes::copy_of(std::span<const std::uint8_t>(entry->buffer.data() + pack_offset, size));
}

base::Task<es::Result<void, StoreError>> Packstore::read_into(std::uint32_t pack_file, std::uint32_t pack_offset,
                                                              std::uint32_t size,
                                                              std::span<std::uint8_t> destination) {
  if (size == 0) co_return es::Result<void, StoreError>{};
  if (pack_file == 0) co_return es::fail_text("Invalid packfile");
  if (destination.size() < size) co_return es::fail_text("Destination buffer is smaller than the payload to read");
  auto list_guard = co_await packfiles_lock_.read();
  MURV_CO_TRY(auto entry, co_await packfile_for(pack_file, list_guard));
  auto entry_guard = co_await entry->lock.read();
  if (entry->id != pack_file) co_return es::fail_text("Packfile ID mismatch index");
  if (entry->file) {
    const io::DriverFile& file = *entry->file;
    auto target = std::as_writable_bytes(destination.first(size));
    auto read = co_await retry_transient_io([&] { return file.read_exact_into(target, pack_offset); });
    if (!read) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(
          std::move(read).error(), "Failed reading from packstore file into caller buffer"));
    }
    co_return es::Result<void, StoreError>{};
  }
  if (std::uint64_t{pack_offset} + size > entry->buffer.size()) {
    co_return es::fail_text("Failed reading from packstore buffer, boundary violation");
  }
  std::memcpy(destination.data(), entry->buffer.data() + pack_offset, size);
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<std::uint64_t, StoreError>> Packstore::total_size() {
  auto list_guard = co_await packfiles_lock_.read();
  if (packfiles_.empty()) {
    list_guard = base::RwLock::ReadGuard();
    MURV_CO_TRY_VOID(co_await load());
    list_guard = co_await packfiles_lock_.read();
  }
  std::uint64_t total = 0;
  for (const auto& entry : packfiles_) {
    auto entry_guard = co_await entry->lock.read();
    total += entry->size;
  }
  co_return total;
}

base::Task<void> Packstore::retire_writable_packfile(std::uint32_t id) {
  auto list_guard = co_await packfiles_lock_.write();
  auto writable_guard = co_await writable_lock_.write();
  auto found = std::find(writable_.begin(), writable_.end(), id);
  if (found != writable_.end()) {
    *found = writable_.back();
    writable_.pop_back();
  }
  (void)co_await open_writable_packfiles_locked();
}

base::Task<es::Result<void, StoreError>> Packstore::sync_packfiles() {
  auto list_guard = co_await packfiles_lock_.read();
  base::JoinSet<es::Result<void, StoreError>> flushes;
  for (const auto& entry : packfiles_) {
    auto entry_guard = co_await entry->lock.read();
    bool expected = true;
    if (entry->needs_sync.compare_exchange_strong(expected, false) && entry->file) {
      flushes.spawn([](std::shared_ptr<Packfile> entry, io::DriverFile file) -> base::Task<es::Result<void, StoreError>> {
        auto synced = co_await file.sync_file();
        if (synced) co_return es::Result<void, StoreError>{};
        // Still not on disk: the next flush must try again rather than report success.
        entry->needs_sync.store(true);
        co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(synced).error(), "flush file"));
      }(entry, *entry->file));
    }
  }
  std::optional<StoreError> first;
  while (auto done = co_await flushes.join_next()) {
    auto flushed = base::unwrap_join(std::move(*done));
    if (!flushed && !first) first = std::move(flushed).error();
  }
  if (first) co_return std::unexpected(std::move(*first));
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> Packstore::flush_packfile(std::uint32_t id, bool sync) {
  auto list_guard = co_await packfiles_lock_.read();
  if (id == 0 || id > packfiles_.size()) co_return es::fail_text("Invalid packfile");
  const auto entry = packfiles_[id - 1];
  auto entry_guard = co_await entry->lock.read();
  if (entry->id != id) co_return es::fail_text("Packfile ID mismatch index");
  bool expected = true;
  if (entry->needs_sync.compare_exchange_strong(expected, false) && sync && entry->file) {
    auto synced = co_await entry->file->sync_file();
    if (!synced) {
      entry->needs_sync.store(true);
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(synced).error(), "flush file"));
    }
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> Packstore::truncate_compacted_packfile(std::uint32_t id) {
  if (!directory_) co_return es::fail_text("No more packfiles");
  if (id == 0) co_return es::fail_text("Invalid packfile");
  {
    auto writable_guard = co_await writable_lock_.read();
    if (std::find(writable_.begin(), writable_.end(), id) != writable_.end()) {
      MURV_LOG_ERROR(kPackstoreTarget, "Tried truncating a writeable packfile {}", id);
      co_return es::fail_text("Cannot truncate a writeable packfile");
    }
  }
  {
    auto list_guard = co_await packfiles_lock_.write();
    if (id > packfiles_.size()) co_return es::fail_text("Invalid packfile");
    if (id == packfiles_.size() && packfiles_.size() > writable_target_) {
      packfiles_.pop_back();
      const auto path = *directory_ / packfile_name(id);
      MURV_LOG_INFO(kPackstoreTarget, "Discard compacted and truncated packfile {}", path.string());
      (void)co_await io::driver().remove_file(path);
      co_return es::Result<void, StoreError>{};
    }
    const auto entry = packfiles_[id - 1];
    auto entry_guard = co_await entry->lock.write();
    entry->needs_sync.store(false);
    if (entry->file) {
      (void)co_await entry->file->set_file_len(0);
      (void)co_await entry->file->sync_file();
    }
    entry->buffer.clear();
    entry->size = 0;
  }
  MURV_LOG_INFO(kPackstoreTarget, "Truncated compacted packfile {} to zero", id);
  auto writable_guard = co_await writable_lock_.write();
  if (std::find(writable_.begin(), writable_.end(), id) == writable_.end()) writable_.push_back(id);
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> Packstore::zero_payload(std::uint32_t pack_file, std::uint32_t pack_offset,
                                                                 std::uint32_t size) {
  if (pack_file == 0) co_return es::fail_text("Invalid packfile");
  auto list_guard = co_await packfiles_lock_.read();
  MURV_CO_TRY(auto entry, co_await packfile_for(pack_file, list_guard));
  auto entry_guard = co_await entry->lock.write();
  if (entry->id != pack_file) co_return es::fail_text("Packfile ID mismatch index");
  entry->needs_sync.store(true);
  if (entry->file) {
    auto zeros = BytesMut::zeroed(size);
    MURV_CO_TRY_VOID(co_await write_packfile_at(*entry->file, pack_offset, std::move(zeros).freeze()));
    auto synced = co_await entry->file->sync_file();
    if (!synced) {
      entry->needs_sync.store(true);
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(std::move(synced).error(), "flush file"));
    }
    co_return es::Result<void, StoreError>{};
  }
  if (std::uint64_t{pack_offset} + size > entry->buffer.size()) {
    co_return es::fail_text("Failed reading from packstore buffer, boundary violation");
  }
  std::memset(entry->buffer.data() + pack_offset, 0, size);
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<std::optional<std::uint64_t>, StoreError>> Packstore::packfile_size(std::uint32_t id) {
  auto list_guard = co_await packfiles_lock_.read();
  if (packfiles_.empty()) {
    list_guard = base::RwLock::ReadGuard();
    MURV_CO_TRY_VOID(co_await load());
    list_guard = co_await packfiles_lock_.read();
  }
  if (id == 0 || id > packfiles_.size()) co_return std::optional<std::uint64_t>();
  const auto entry = packfiles_[id - 1];
  auto entry_guard = co_await entry->lock.read();
  co_return std::optional<std::uint64_t>(entry->size);
}

base::Task<std::size_t> Packstore::packfile_count() {
  auto list_guard = co_await packfiles_lock_.read();
  co_return packfiles_.size();
}

base::Task<std::vector<std::uint32_t>> Packstore::writable_ids() {
  auto writable_guard = co_await writable_lock_.read();
  co_return writable_;
}

base::Task<es::Result<void, StoreError>> write_packfile_at(const io::DriverFile& file, std::uint64_t offset,
                                                           Bytes payload) {
  if (payload.empty()) co_return es::Result<void, StoreError>{};
  const io::SharedBytes shared = shared_view(payload);
  payload = Bytes();
  auto written = co_await retry_transient_io([&]() -> io::IoTask<void> {
    auto result = co_await file.write_all_at(shared, offset);
    if (!result) co_return std::unexpected(std::move(result).error());
    co_return io::IoResult<void>{};
  });
  if (!written) {
    co_return std::unexpected(
        es::wrap_error_with_message<StoreError>(std::move(written).error(), "Failed writing to packstore file"));
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<std::uint64_t> total_pack_size(std::span<Packstore* const> packstores) {
  std::uint64_t total = 0;
  for (Packstore* packstore : packstores) {
    if (packstore == nullptr) continue;
    auto size = co_await packstore->total_size();
    if (size) total += *size;
  }
  co_return total;
}

}  // namespace murv::storage
