#pragma once
// What the providers report about a working-tree path and about the entries of a
// listed directory.

#include <cstdint>
#include <optional>
#include <string>

#include "murv-io/src/file/path_metadata.hpp"

namespace murv::revision {

struct FileKind {
  enum class Tag : std::uint8_t { NotExist, Directory, File };
  Tag tag = Tag::NotExist;
  // Only for File. The OS provider leaves `executable` absent.
  std::optional<bool> executable;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // milliseconds since 1970-01-01 UTC, truncated; 0 before 1970

  static FileKind not_exist() { return {}; }
  static FileKind directory() { return FileKind{Tag::Directory, std::nullopt, 0, 0}; }
  static FileKind file(std::uint64_t size, std::uint64_t mtime) { return FileKind{Tag::File, std::nullopt, size, mtime}; }

  bool is_file() const { return tag == Tag::File; }
  bool is_directory() const { return tag == Tag::Directory; }
  bool exists() const { return tag != Tag::NotExist; }

  friend bool operator==(const FileKind&, const FileKind&) = default;
};

// A last-write time (100-nanosecond units since 1601-01-01) as whole milliseconds since
// 1970-01-01, truncated; 0 for anything earlier.
constexpr std::uint64_t file_time_to_unix_ms(std::uint64_t file_time) {
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
  if (file_time < kUnixEpoch) return 0;
  const std::uint64_t since = file_time - kUnixEpoch;
  return (since / 10000000) * 1000 + (since % 10000000) / 10000;
}

// A link reads as nothing, a directory as a directory, anything else that is a regular
// file as a file. Devices, FIFOs and sockets are no working-tree content: nothing either.
inline FileKind file_kind_from_metadata(const io::PathMetadata& metadata) {
  if (metadata.is_link()) return FileKind::not_exist();
  if (metadata.is_dir()) return FileKind::directory();
  constexpr std::uint32_t kTypeBits = 0170000, kRegular = 0100000;
  if (metadata.mode != 0 && (metadata.mode & kTypeBits) != kRegular) return FileKind::not_exist();
  return FileKind::file(metadata.size, file_time_to_unix_ms(metadata.last_write_time));
}

struct DirectoryEntry {
  std::string name;  // as the file system spells it
  FileKind kind;     // Directory or File
  std::uint64_t name_hash = 0;
};

}  // namespace murv::revision
