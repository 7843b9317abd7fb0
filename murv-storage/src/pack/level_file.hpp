#pragma once
// Fan-out level files of a store's group directories (index/<gg>/), shared by the
// immutable and the mutable store.
//
// A group keeps its bucket count (its level) in "level". A level change writes the
// new bucket files as "index_<bb>.new", records the new level in "level.pending",
// renames the new files over the old ones, writes "level" and removes
// "level.pending"; an open that finds "level.pending" completes the change.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/error/io_error.hpp"

namespace murv::storage {

inline constexpr std::uint32_t LEVEL_MAGIC = 0x4F4E564C;  // "LVNO"
inline constexpr std::uint32_t LEVEL_VERSION = 1;
inline constexpr std::size_t LEVEL_HEADER_SIZE = 16;

inline constexpr std::string_view LEVEL_FILE_NAME = "level";
inline constexpr std::string_view LEVEL_PENDING_FILE_NAME = "level.pending";

std::array<std::byte, LEVEL_HEADER_SIZE> encode_level_header(std::uint32_t level);
// The level held by the first 16 bytes; longer files are accepted.
io::IoResult<std::uint32_t> decode_level_header(std::span<const std::byte> bytes);

// What a group directory says about its level.
struct LevelMarker {
  enum class Kind : std::uint8_t {
    Level,     // "level" exists and is valid
    Unmarked,  // no marker, but bucket files: the layout of 256 buckets from before markers
    Absent,    // no marker and no bucket file (or nothing listable)
  };
  Kind kind = Kind::Absent;
  std::uint32_t level = 0;  // with Kind::Level

  static LevelMarker marked(std::uint32_t level) { return {Kind::Level, level}; }
  static LevelMarker unmarked() { return {Kind::Unmarked, 0}; }
  static LevelMarker absent() { return {Kind::Absent, 0}; }
  friend bool operator==(const LevelMarker&, const LevelMarker&) = default;
};

// The number of buckets a recorded level stands for: 1 below 2, at most 256, and a
// level that is not a power of two counts as the largest power of two below it. A
// damaged marker must never make a group address buckets that do not exist.
std::uint64_t normalized_level(std::uint64_t level);

// The bucket of a key within a group of `level` buckets, from the key's second byte;
// always below normalized_level(level).
std::uint32_t bucket_of(std::uint64_t level, std::uint8_t key_byte1);

// text followed by the byte as two lower-case hexadecimal digits: ("index_", 7) -> "index_07".
std::string hex_byte_suffix(std::string_view text, std::uint8_t byte);

std::filesystem::path group_directory(const std::filesystem::path& store_directory, std::uint32_t group);
std::filesystem::path bucket_file_path(const std::filesystem::path& store_directory, std::uint32_t group,
                                       std::uint32_t bucket);

// A name that marks a group directory as holding bucket files: valid UTF-8, at least
// six bytes, starting with "index_" and not ending with ".new".
bool is_bucket_file_name(std::string_view name);

// The level of a level file; no value when the file does not exist.
base::Task<io::IoResult<std::optional<std::uint32_t>>> read_level_header(std::filesystem::path path);

// Writes the 16-byte level file. It goes to "<path>.tmp" and is renamed over the
// path, so a crash leaves either the old or the new file, never a torn one; with
// `sync` the file and its directory reach the disk before the call returns.
base::Task<io::IoResult<void>> write_level_header(std::filesystem::path path, std::uint32_t level, bool sync);

base::Task<io::IoResult<LevelMarker>> read_level_marker(std::filesystem::path group_dir);

// Completes an interrupted level change of a group; the level it made current, or
// no value when there was none to complete. Every step can be repeated.
base::Task<io::IoResult<std::optional<std::uint32_t>>> recover_pending_level(std::filesystem::path group_dir,
                                                                               bool sync);

struct GroupLevelScan {
  std::uint32_t group = 0;
  LevelMarker marker;
};

// The per-group step of opening a store: completes a pending level change, then
// reads the group's marker.
base::Task<error_set::Result<GroupLevelScan, error_set::InternalError>> scan_group_level(
    std::uint32_t group, std::filesystem::path group_dir);

// Writes the marker of a group that has none (disk_level 0) unless its level is 256,
// which an unmarked group means anyway; on success disk_level takes the level.
// Failures are only logged, so that a later call tries again.
// REQUIRES: the caller holds the group's commit lock.
base::Task<void> write_missing_level_marker(std::filesystem::path store_directory, std::uint32_t group,
                                            std::atomic<std::uint64_t>& disk_level, std::uint64_t level, bool sync);

}  // namespace murv::storage
