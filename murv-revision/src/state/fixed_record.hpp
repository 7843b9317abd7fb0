#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::revision {

inline std::uint16_t load_le16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline void store_le16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline storage::Hash load_hash(const std::uint8_t* in) {
  storage::Hash hash;
  std::memcpy(hash.data(), in, hash.size());
  return hash;
}

// A stored record of fixed size, kept as its little-endian bytes so that fields nobody
// interprets travel unchanged.
template <std::size_t N>
struct FixedRecord {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> bytes{};

  std::uint16_t u16(std::size_t at) const { return load_le16(bytes.data() + at); }
  void set_u16(std::size_t at, std::uint16_t value) { store_le16(bytes.data() + at, value); }
  std::uint32_t u32(std::size_t at) const { return storage::load_le32(bytes.data() + at); }
  void set_u32(std::size_t at, std::uint32_t value) { storage::store_le32(bytes.data() + at, value); }
  std::uint64_t u64(std::size_t at) const { return storage::load_le64(bytes.data() + at); }
  void set_u64(std::size_t at, std::uint64_t value) { storage::store_le64(bytes.data() + at, value); }
  storage::Hash hash(std::size_t at) const { return load_hash(bytes.data() + at); }
  void set_hash(std::size_t at, const storage::Hash& hash) { std::memcpy(bytes.data() + at, hash.data(), hash.size()); }
  template <std::size_t M>
  std::array<std::uint8_t, M> field(std::size_t at) const {
    std::array<std::uint8_t, M> out;
    std::memcpy(out.data(), bytes.data() + at, M);
    return out;
  }
  template <std::size_t M>
  void set_field(std::size_t at, const std::array<std::uint8_t, M>& value) {
    std::memcpy(bytes.data() + at, value.data(), M);
  }

  friend bool operator==(const FixedRecord&, const FixedRecord&) = default;
};

// A record from the first `Record::kSize` bytes of `in`.
template <class Record>
Record record_from(std::span<const std::uint8_t> in) {
  Record record;
  std::memcpy(record.bytes.data(), in.data(), Record::kSize);
  return record;
}

// Records of `Record::kSize` bytes laid end to end; a shorter tail is ignored.
template <class Record>
std::vector<Record> whole_records(std::span<const std::uint8_t> bytes) {
  std::vector<Record> records(bytes.size() / Record::kSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(records[i].bytes.data(), bytes.data() + i * Record::kSize, Record::kSize);
  }
  return records;
}

template <class Record>
std::vector<std::uint8_t> concatenated_records(std::span<const Record> records) {
  std::vector<std::uint8_t> out(records.size() * Record::kSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(out.data() + i * Record::kSize, records[i].bytes.data(), Record::kSize);
  }
  return out;
}

}  // namespace murv::revision
