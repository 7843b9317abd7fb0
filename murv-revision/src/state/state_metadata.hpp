#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

// What a revision records about itself, taken from the state's metadata blob.
struct StateMetadata {
  std::string message;
  std::uint64_t timestamp = 0;
  std::array<std::uint8_t, 16> branch{};
  std::optional<std::string> created_by;
  std::optional<std::string> committed_by;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> merged_by;
  std::optional<std::string> p4_changelist;
  std::optional<std::string> change_request;
  storage::Hash cherry_picked_from{};
  storage::Hash reverted_from{};
  friend bool operator==(const StateMetadata&, const StateMetadata&) = default;
};

// Fills `metadata` from a metadata blob: an 8-byte header, then entries of key length, value
// length and value type (u32 each), key and value. A value of the wrong length or a text that
// is not UTF-8 leaves its field alone; an entry running past the blob ends the decoding.
void decode_state_metadata(std::span<const std::uint8_t> blob, StateMetadata& metadata);

}  // namespace murv::revision
