#pragma once
// One bucket of the mutable store: its records in memory and its file on disk.
//
// Bucket file index/<gg>/index_<bb>, little-endian:
//   u32 version, u32 0, u32 count n, u32 0,
//   n u32 entry numbers in key order, then n 80-byte entries in stored order.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "murv-base/src/allocator/growvec/sorted_table.hpp"
#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-base/src/runtime/rw_lock.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"

namespace murv::storage {

// partition (16 bytes), typed key (32), value (32): the same in memory and on disk.
using MutableEntry = base::MutableRecord;

inline constexpr std::uint64_t MUTABLE_BUCKET_HEADER_SIZE = 16;
inline constexpr std::uint64_t MUTABLE_RECORD_FILE_SIZE = 4 + sizeof(MutableEntry);
inline constexpr std::uint32_t MUTABLE_BUCKET_VERSION = 3;
inline constexpr std::string_view INCOMPATIBLE_VERSION_MESSAGE =
    "Incompatible store version encountered, please update your client to the latest version";
// One read of this many bytes serves every bucket of up to 3120 entries.
inline constexpr std::uint64_t MUTABLE_BUCKET_FIRST_READ = 0x40000;

struct MutableBucket {
  // Guards table, version and loaded. Lookups, listings and file writes read;
  // changes, loads and splits write.
  base::RwLock lock;
  base::MutableTable table;
  // Serialises loading and writing the bucket's file.
  base::Semaphore file_lock{1};
  std::uint32_t version = 0;
  // Also read without the lock as a hint; set only under the lock.
  std::atomic<bool> loaded{false};

  std::mutex pending_mutex;
  std::optional<base::JoinHandle<void>> pending_write;
};

// What a bucket file's length and header say about it.
struct MutableBucketShape {
  enum class Kind : std::uint8_t { Empty, Entries, Newer, Corrupt };
  Kind kind = Kind::Empty;
  std::uint32_t version = MUTABLE_BUCKET_VERSION;
  std::uint32_t count = 0;
  std::string reason;  // with Corrupt
};

// `head` holds the file's first bytes (at least the header when the file has one).
MutableBucketShape inspect_mutable_bucket(std::uint64_t length, std::span<const std::byte> head);

std::array<std::byte, MUTABLE_BUCKET_HEADER_SIZE> encode_mutable_bucket_header(std::uint32_t version,
                                                                              std::uint32_t count);

// Whether the order table lists every entry number once, in ascending key order;
// a table that does not would send lookups astray or out of bounds.
bool mutable_order_is_valid(const base::MutableTable& table);

// Loads the bucket's file unless it is loaded. A missing file gives an empty
// bucket; a file that does not decode is set aside as "<name>.corrupt" with a
// warning and the bucket goes on empty (with `strict`, the load fails instead); a
// file of a newer version fails the load and stays where it is.
// REQUIRES: the caller holds the bucket's lock for writing.
base::Task<error_set::Result<void, error_set::StoreError>> load_mutable_bucket(const std::filesystem::path& folder,
                                                                               std::uint32_t group,
                                                                               std::uint32_t bucket_number,
                                                                               MutableBucket& bucket, bool strict);

// Writes the bucket's records to `target`, always through "<target>.tmp", a flush
// to disk, a rename and a flush of the directory: a crash leaves the complete old
// or the complete new file. On failure `dirty` is set again and the temporary file
// removed.
// REQUIRES: the caller holds the bucket's lock (reading is enough) and its file lock.
base::Task<error_set::Result<void, error_set::StoreError>> write_bucket_file(std::filesystem::path target,
                                                                             std::uint32_t version,
                                                                             std::shared_ptr<MutableBucket> bucket,
                                                                             std::atomic<std::uint8_t>& dirty);

}  // namespace murv::storage
