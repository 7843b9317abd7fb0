#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "murv-revision/src/node/node_flags.hpp"
#include "murv-revision/src/node/node_id.hpp"
#include "murv-storage/src/fragment/address.hpp"

namespace murv::revision {

inline constexpr std::size_t kNodeSize = 96;

// One slot of a node block; the same 96 little-endian bytes in memory and in the stored block.
struct Node {
  std::uint16_t flags = 0;  // NodeFlags bits
  std::uint16_t mode = 0;   // bit 0: executable; all bits are carried as a whole
  std::uint32_t unused = 0;
  NodeId child = 0;  // a Link node: where a lookup continues inside the linked state
  NodeId parent = 0;
  NodeId sibling = 0;  // a free slot: the next free slot (kNoNode ends the list)
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::uint32_t reserved = 0;
  std::uint64_t name_hash = 0;
  std::uint64_t size = 0;
  storage::Address address{};  // a Link node: linked state hash, then the linked repository id

  NodeFlags node_flags() const { return NodeFlags{flags}; }
  friend bool operator==(const Node&, const Node&) = default;
};

static_assert(std::endian::native == std::endian::little, "the node record is stored as it lies in memory");
static_assert(sizeof(Node) == kNodeSize);
static_assert(offsetof(Node, child) == 8 && offsetof(Node, name_offset) == 20 && offsetof(Node, name_hash) == 32 &&
              offsetof(Node, size) == 40 && offsetof(Node, address) == 48);

Node decode_node(std::span<const std::uint8_t, kNodeSize> bytes);
void encode_node(const Node& node, std::span<std::uint8_t, kNodeSize> out);

// "Node { flags: 17, mode: 0, ... address: <address text> }".
std::string node_text(const Node& node);

}  // namespace murv::revision
