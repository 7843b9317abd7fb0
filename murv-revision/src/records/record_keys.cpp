#include "murv-revision/src/records/record_keys.hpp"

#include <blake3.h>

namespace murv::revision {

std::string to_hex_string(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

storage::MutableKey mutable_record_key(std::string_view partition_name, std::string_view name,
                                       std::string_view suffix) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, partition_name.data(), partition_name.size());
  blake3_hasher_update(&hasher, name.data(), name.size());
  blake3_hasher_update(&hasher, suffix.data(), suffix.size());
  storage::MutableKey key{};
  blake3_hasher_finalize(&hasher, key.data(), key.size());
  return key;
}

TypedKey instance_record_key(std::string_view name, std::span<const std::uint8_t, 16> instance_id) {
  return {mutable_record_key(kRecordPartition, name, to_hex_string(instance_id)), storage::MutableKeyType::Untyped};
}

TypedKey instance_metadata_key(std::span<const std::uint8_t, 16> instance_id) {
  return {mutable_record_key(kRecordPartition, "instance-metadata", to_hex_string(instance_id)),
          storage::MutableKeyType::Instance};
}

TypedKey repository_record_key(std::string_view name, const RepositoryId& repository) {
  const auto type = name == "repository-metadata" ? storage::MutableKeyType::RepositoryMetadata
                                                  : storage::MutableKeyType::Untyped;
  return {mutable_record_key(kRecordPartition, name, to_hex_string(repository)), type};
}

TypedKey branch_key(std::string_view name, const RepositoryId& repository, const BranchId& branch) {
  auto type = storage::MutableKeyType::Untyped;
  if (name == "branch-metadata") type = storage::MutableKeyType::BranchMetadata;
  if (name == "id") type = storage::MutableKeyType::BranchId;
  if (name == "branch-head") type = storage::MutableKeyType::BranchLatestPointer;
  return {mutable_record_key(kRecordPartition, name, to_hex_string(repository) + to_hex_string(branch)), type};
}

}  // namespace murv::revision
