#pragma once
// Keys, values and kinds of the records of the mutable store.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murv::storage {

using MutableKey = std::array<std::uint8_t, 32>;
using MutableValue = std::array<std::uint8_t, 32>;

// Numbered from 0 in this order; the number is stored in byte 2 of the record key.
enum class MutableKeyType : std::uint8_t {
  Untyped = 0,
  BranchMetadata = 1,
  BranchId = 2,
  BranchLatestPointer = 3,
  RepositoryMetadata = 4,
  RepositoryId = 5,
  Instance = 6,
  Resolve = 7,
};

inline constexpr std::uint32_t MUTABLE_KEY_TYPE_COUNT = 8;

std::optional<MutableKeyType> mutable_key_type_from_number(std::uint32_t number);
std::string_view mutable_key_type_name(MutableKeyType type);

// The key as stored: byte 0 picks the group, byte 1 the bucket, byte 2 is the kind,
// so records that differ only in kind are different records.
constexpr MutableKey typed_key(const MutableKey& key, MutableKeyType type) {
  MutableKey typed = key;
  typed[2] = static_cast<std::uint8_t>(type);
  return typed;
}

// A value of 32 zero bytes stands for an absent record.
constexpr bool is_zero_value(const MutableValue& value) {
  for (auto b : value)
    if (b != 0) return false;
  return true;
}

}  // namespace murv::storage
