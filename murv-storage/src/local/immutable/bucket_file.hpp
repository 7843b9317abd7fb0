// Bucket file layout: a 16-byte little-endian header {version, 0, count, 0},
// `count` u32 positions in index order, then the entries in insertion order.
// Versions 4 and 5 hold 96-byte entries; versions 1 to 3 hold 88-byte legacy
// entries (no last_access) that are converted on load.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "murv-storage/src/local/immutable/bucket_search.hpp"
#include "murv-storage/src/local/immutable/index_entry.hpp"

namespace murv::storage {

inline constexpr std::size_t BUCKET_HEADER_SIZE = 16;
inline constexpr std::size_t BUCKET_FIRST_READ = 0x40000;
inline constexpr std::size_t LEGACY_ENTRY_SIZE = 88;
inline constexpr std::uint32_t BUCKET_VERSION_FIXED = 4;
inline constexpr std::uint32_t BUCKET_VERSION_FAN_OUT = 5;

std::array<std::uint8_t, BUCKET_HEADER_SIZE> bucket_header(std::uint32_t version, std::uint64_t count);

// Bytes per entry, position included, by which a version's count is checked.
std::uint64_t bucket_record_size(std::uint32_t version);

struct BucketShape {
  enum class Kind { Empty, Records, Newer, Corrupt };
  Kind kind = Kind::Empty;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  std::string failure;  // Corrupt only
};

// Decides from the header and the file length what the file holds.
// `first` is at least the header when the file has one.
BucketShape classify_bucket(std::span<const std::uint8_t> first, std::uint64_t file_size, std::string_view path);

inline bool is_legacy_version(std::uint32_t version) { return version >= 1 && version <= 3; }

// Fills the tables from the bytes after the header; answers a failure text
// when the bytes run out.
template <class Positions, class Entries>
std::optional<std::string> decode_bucket_body(std::span<const std::uint8_t> body, std::uint32_t version,
                                              std::uint32_t count, Positions& positions, Entries& entries) {
  constexpr std::string_view short_read = "failed to fill whole buffer";
  std::size_t index_bytes = std::size_t{count} * 4;
  if (body.size() < index_bytes) return fmt::format("read sorted index: {}", short_read);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t p;
    std::memcpy(&p, body.data() + 4 * std::size_t{i}, 4);
    positions.push_back(p);
  }
  body = body.subspan(index_bytes);
  if (!is_legacy_version(version)) {
    if (body.size() < std::size_t{count} * sizeof(ImmutableStoreEntry)) {
      return fmt::format("read entries: {}", short_read);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      ImmutableStoreEntry e;
      std::memcpy(static_cast<void*>(&e), body.data() + std::size_t{i} * sizeof(ImmutableStoreEntry), sizeof e);
      entries.push_back(e);
    }
    return std::nullopt;
  }
  if (body.size() < std::size_t{count} * LEGACY_ENTRY_SIZE) {
    return fmt::format("read legacy entries: {}", short_read);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    ImmutableStoreEntry e{};
    std::memcpy(static_cast<void*>(&e), body.data() + std::size_t{i} * LEGACY_ENTRY_SIZE, LEGACY_ENTRY_SIZE);
    e.data.last_access = 0;
    entries.push_back(e);
  }
  return std::nullopt;
}

// A damaged file must never drive a lookup out of bounds or into a wrong
// answer: the positions have to name every entry exactly once, in index order.
template <class Positions, class Entries>
std::optional<std::string> check_bucket_order(const Positions& positions, const Entries& entries) {
  std::size_t n = entries.size();
  if (positions.size() != n) return fmt::format("sorted index holds {} positions for {} entries", positions.size(), n);
  std::vector<bool> seen(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t p = positions[i];
    if (p >= n) return fmt::format("sorted index element {} names entry {} of {}", i, p, n);
    if (seen[p]) return fmt::format("sorted index names entry {} twice", p);
    seen[p] = true;
    if (i > 0 && compare_entries(entries[positions[i - 1]], entries[p]) >= 0) {
      return fmt::format("sorted index out of order at position {}", i);
    }
  }
  return std::nullopt;
}

}  // namespace murv::storage
