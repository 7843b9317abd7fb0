#include "murv-revision/src/state/deprecated_name_table.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/state/fixed_record.hpp"

namespace murv::revision {
namespace {

constexpr std::array<std::size_t, 8> kCapacities = {3943, 33211, 210127, 548579, 1378673, 3222269, 8181421, 26196523};

}  // namespace

DeprecatedTableParts deprecated_table_parts(std::span<const std::uint8_t, kDeprecatedTableHeaderSize> header) {
  return {load_hash(header.data() + 16), load_hash(header.data() + 64)};
}

std::size_t deprecated_table_capacity(std::size_t count) {
  for (std::size_t capacity : kCapacities) {
    if (capacity >= count) return capacity;
  }
  return kCapacities.back();
}

DeprecatedNameTable make_deprecated_name_table(std::span<const std::uint8_t> entries,
                                               std::span<const std::uint8_t> data) {
  const std::size_t count = entries.size() / kDeprecatedEntrySize;
  const std::size_t capacity = deprecated_table_capacity(count);
  DeprecatedNameTable table;
  table.entries.assign(capacity * kDeprecatedEntrySize, 0);
  std::copy_n(entries.begin(), std::min(count, capacity) * kDeprecatedEntrySize, table.entries.begin());
  table.data.assign(data.begin(), data.end());
  return table;
}

std::string lookup_deprecated_name(const DeprecatedNameTable& table, std::uint64_t key) {
  const std::size_t n = table.entries.size() / kDeprecatedEntrySize;
  if (n == 0) return {};
  for (std::size_t probe = 0, at = key % n; probe < n; ++probe, at = (at + 1) % n) {
    const std::uint8_t* entry = table.entries.data() + at * kDeprecatedEntrySize;
    const std::uint64_t entry_key = storage::load_le64(entry);
    if (entry_key == 0) return {};
    if (entry_key != key) continue;
    const std::uint64_t offset = storage::load_le64(entry + 8);
    const std::uint64_t size = table.data.size();
    if (offset > size || size - offset < 4) return {};
    const std::uint64_t length = storage::load_le32(table.data.data() + offset);
    if (size - offset - 4 < length) return {};
    std::string_view name(reinterpret_cast<const char*>(table.data.data() + offset + 4), length);
    if (!error_set::is_valid_utf8(name)) return {};
    return std::string(name);
  }
  return {};
}

}  // namespace murv::revision
