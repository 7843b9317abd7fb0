#include "murv-revision/src/state/block_list.hpp"

#include <algorithm>
#include <cstring>

namespace murv::revision {

std::size_t block_list_length(std::span<const std::uint8_t> list) { return list.size() / kBlockListEntrySize; }

storage::Hash block_list_entry(std::span<const std::uint8_t> list, std::size_t index) {
  storage::Hash hash{};
  if (index < block_list_length(list)) std::memcpy(hash.data(), list.data() + index * kBlockListEntrySize, 32);
  return hash;
}

std::vector<std::uint8_t> block_list_of_length(std::span<const std::uint8_t> list, std::size_t entries) {
  std::vector<std::uint8_t> out(entries * kBlockListEntrySize, 0);
  const std::size_t kept = std::min(block_list_length(list), entries) * kBlockListEntrySize;
  if (kept > 0) std::memcpy(out.data(), list.data(), kept);
  return out;
}

std::vector<storage::Hash> block_list_hashes(std::span<const std::uint8_t> list) {
  std::vector<storage::Hash> hashes(block_list_length(list));
  for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = block_list_entry(list, i);
  return hashes;
}

}  // namespace murv::revision
