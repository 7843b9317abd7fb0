#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

inline constexpr std::size_t kDeprecatedTableHeaderSize = 104;
inline constexpr std::size_t kDeprecatedEntrySize = 16;
inline constexpr std::uint64_t kMaxDeprecatedEntryBytes = 419'144'368;
inline constexpr std::uint64_t kMaxDeprecatedDataBytes = 268'435'456;

// The state-wide name table of the inline-name block form: an open-addressing table of
// {key, offset} entries (linear probing, prime capacity) and a buffer of u32-length names.
// Built once, never changed.
struct DeprecatedNameTable {
  std::vector<std::uint8_t> entries;  // capacity × 16 bytes
  std::vector<std::uint8_t> data;
};

using DeprecatedNameTableHandle = std::shared_ptr<const DeprecatedNameTable>;

// The hashes of the entry and data buffers named by the 104-byte table header.
struct DeprecatedTableParts {
  storage::Hash entries;
  storage::Hash data;
};
DeprecatedTableParts deprecated_table_parts(std::span<const std::uint8_t, kDeprecatedTableHeaderSize> header);

// The smallest table capacity that holds `count` entries (the largest when none does).
std::size_t deprecated_table_capacity(std::size_t count);

// The table from its stored buffers; the entries are padded or cut to the capacity.
DeprecatedNameTable make_deprecated_name_table(std::span<const std::uint8_t> entries,
                                               std::span<const std::uint8_t> data);

// The name stored under `key`, or the empty text when it is missing, lies outside the data
// buffer or is not UTF-8.
std::string lookup_deprecated_name(const DeprecatedNameTable& table, std::uint64_t key);

}  // namespace murv::revision
