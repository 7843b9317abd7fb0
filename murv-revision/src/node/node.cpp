#include "murv-revision/src/node/node.hpp"

#include <fmt/core.h>

#include <cstring>

namespace murv::revision {

Node decode_node(std::span<const std::uint8_t, kNodeSize> bytes) {
  Node node;
  std::memcpy(&node, bytes.data(), kNodeSize);
  return node;
}

void encode_node(const Node& node, std::span<std::uint8_t, kNodeSize> out) {
  std::memcpy(out.data(), &node, kNodeSize);
}

std::string node_text(const Node& node) {
  return fmt::format(
      "Node {{ flags: {}, mode: {}, _unused: {}, child: {}, parent: {}, sibling: {}, name_offset: {}, "
      "name_length: {}, reserved: {}, name_hash: {}, size: {}, address: {} }}",
      node.flags, node.mode, node.unused, node.child, node.parent, node.sibling, node.name_offset,
      node.name_length, node.reserved, node.name_hash, node.size, storage::address_text(node.address));
}

}  // namespace murv::revision
