#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "murv-storage/src/local/mutable/mutable_key.hpp"

namespace murv::revision {

using BranchId = std::array<std::uint8_t, 16>;
using RepositoryId = std::array<std::uint8_t, 16>;

// The partition name of every record the engine keeps in a mutable store.
inline constexpr std::string_view kRecordPartition = "oxt";

struct TypedKey {
  storage::MutableKey key{};
  storage::MutableKeyType type = storage::MutableKeyType::Untyped;
  friend bool operator==(const TypedKey&, const TypedKey&) = default;
};

std::string to_hex_string(std::span<const std::uint8_t> bytes);

// BLAKE3(partition name || record name || suffix).
storage::MutableKey mutable_record_key(std::string_view partition_name, std::string_view name,
                                       std::string_view suffix);

// Records of one working-copy instance: the id in hex as suffix.
TypedKey instance_record_key(std::string_view name, std::span<const std::uint8_t, 16> instance_id);
TypedKey instance_metadata_key(std::span<const std::uint8_t, 16> instance_id);
TypedKey repository_record_key(std::string_view name, const RepositoryId& repository);
// A branch's record: the repository id and the branch id in hex as suffix.
TypedKey branch_key(std::string_view name, const RepositoryId& repository, const BranchId& branch);

}  // namespace murv::revision
