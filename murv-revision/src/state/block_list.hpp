#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

// The node block list and the file-metadata block list: one 32-byte object hash per block
// index, end to end; a zero entry is a block never stored, a shorter tail is ignored.
using BlockList = std::shared_ptr<const std::vector<std::uint8_t>>;

inline constexpr std::size_t kBlockListEntrySize = 32;

std::size_t block_list_length(std::span<const std::uint8_t> list);
// Zero for an index at or past the end.
storage::Hash block_list_entry(std::span<const std::uint8_t> list, std::size_t index);
// `entries` entries: the first ones copied from `list`, the rest zero.
std::vector<std::uint8_t> block_list_of_length(std::span<const std::uint8_t> list, std::size_t entries);
std::vector<storage::Hash> block_list_hashes(std::span<const std::uint8_t> list);

}  // namespace murv::revision
