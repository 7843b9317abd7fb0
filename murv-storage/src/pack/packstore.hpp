#pragma once
// The pack files of one group of a local immutable store. A pack file holds payloads
// back to back and nothing else; the index records (pack_file, pack_offset,
// size_payload) are the only map of it. A store kept in memory has pack files that
// are byte buffers.
//
// Lock order, everywhere: the list of pack files, then the list of writable ids,
// then one pack file's own lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "murv-base/src/runtime/rw_lock.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/file/driver_file.hpp"
#include "murv-storage/src/fragment/bytes.hpp"

namespace murv::storage {

struct StoreMaintenance;

// Where an appended payload landed.
struct StoreLocation {
  std::uint32_t pack_file = 0;
  std::uint32_t pack_offset = 0;
  friend bool operator==(const StoreLocation&, const StoreLocation&) = default;
};

struct Packfile {
  explicit Packfile(std::uint32_t id) : id(id) {}

  // Guards buffer, size and file. Appends hold it for writing, so a read never
  // sees a half-written payload.
  base::RwLock lock;
  std::vector<std::uint8_t> buffer;  // the whole pack file of an in-memory store
  std::uint64_t size = 0;            // length at load plus every byte appended since
  std::optional<io::DriverFile> file;
  const std::uint32_t id;
  // Set by every write; the flush that syncs the file clears it.
  std::atomic<bool> needs_sync{false};
};

class Packstore {
 public:
  // `directory` is the group's pack directory; none for a store kept in memory.
  explicit Packstore(std::optional<std::filesystem::path> directory, std::uint32_t writable_target = 1,
                     std::shared_ptr<StoreMaintenance> maintenance = nullptr);
  Packstore(const Packstore&) = delete;
  Packstore& operator=(const Packstore&) = delete;

  const std::optional<std::filesystem::path>& directory() const { return directory_; }
  std::uint32_t writable_target() const { return writable_target_; }

  // Scans the directory once, opens every pack file and picks those that take
  // appends; then opens new pack files until writable_target of them take appends.
  // Does nothing when another load got there first.
  base::Task<error_set::Result<void, error_set::StoreError>> load();

  // Appends a payload to one of the writable pack files.
  base::Task<error_set::Result<StoreLocation, error_set::StoreError>> store(Bytes payload);

  base::Task<error_set::Result<Bytes, error_set::StoreError>> read(std::uint32_t pack_file, std::uint32_t pack_offset,
                                                                   std::uint32_t size);
  // Fills destination[0, size); bytes beyond stay as they are.
  base::Task<error_set::Result<void, error_set::StoreError>> read_into(std::uint32_t pack_file,
                                                                       std::uint32_t pack_offset, std::uint32_t size,
                                                                       std::span<std::uint8_t> destination);

  // The sum of the pack files' sizes.
  base::Task<error_set::Result<std::uint64_t, error_set::StoreError>> total_size();

  // Takes a pack file out of the writable list and opens fresh ones at once, so that
  // appends go on without a pause. A failure to open a replacement is dropped: the
  // next load tries again.
  base::Task<void> retire_writable_packfile(std::uint32_t id);

  // Flushes to disk every pack file written since its last flush, all at once.
  // Returns the first failure; a file that failed stays marked for the next flush.
  base::Task<error_set::Result<void, error_set::StoreError>> sync_packfiles();

  // Clears one pack file's needs_sync and, with `sync`, flushes it.
  base::Task<error_set::Result<void, error_set::StoreError>> flush_packfile(std::uint32_t id, bool sync);

  // Empties a pack file whose live payloads compaction has moved elsewhere: the
  // last pack file beyond the writable target is deleted, any other is cut to
  // length 0 and takes appends again. A writable pack file is refused.
  base::Task<error_set::Result<void, error_set::StoreError>> truncate_compacted_packfile(std::uint32_t id);

  // Overwrites [pack_offset, pack_offset + size) with zeros and flushes the file to
  // disk; the file keeps its length. Obliteration removes unshared payloads so.
  base::Task<error_set::Result<void, error_set::StoreError>> zero_payload(std::uint32_t pack_file,
                                                                          std::uint32_t pack_offset,
                                                                          std::uint32_t size);

  // The size of one pack file; none when there is no such pack file.
  base::Task<error_set::Result<std::optional<std::uint64_t>, error_set::StoreError>> packfile_size(
      std::uint32_t id);

  // Views for checks and tests.
  base::Task<std::size_t> packfile_count();
  base::Task<std::vector<std::uint32_t>> writable_ids();

 private:
  // REQUIRES: both list locks held for writing.
  base::Task<error_set::Result<void, error_set::StoreError>> open_writable_packfiles_locked();
  base::Task<error_set::Result<void, error_set::StoreError>> scan_directory_locked(std::uint64_t& total);
  base::Task<error_set::Result<std::shared_ptr<Packfile>, error_set::StoreError>> open_packfile(std::uint32_t id,
                                                                                               bool existing);
  base::Task<error_set::Result<std::shared_ptr<Packfile>, error_set::StoreError>> packfile_for(
      std::uint32_t pack_file, base::RwLock::ReadGuard& list_guard);

  const std::optional<std::filesystem::path> directory_;
  const std::uint32_t writable_target_;
  const std::shared_ptr<StoreMaintenance> maintenance_;

  base::RwLock packfiles_lock_;
  std::vector<std::shared_ptr<Packfile>> packfiles_;  // entry i holds id i + 1
  base::RwLock writable_lock_;
  std::vector<std::uint32_t> writable_;
};

// Writes one whole payload at an offset of an open pack file, riding out
// transient failures. The caller holds the pack file's write lock; size and
// needs_sync are the caller's to keep.
base::Task<error_set::Result<void, error_set::StoreError>> write_packfile_at(const io::DriverFile& file,
                                                                             std::uint64_t offset, Bytes payload);

// The sum of the sizes of every given pack store, loading those not loaded yet;
// a pack store that cannot be sized counts 0.
base::Task<std::uint64_t> total_pack_size(std::span<Packstore* const> packstores);

}  // namespace murv::storage
