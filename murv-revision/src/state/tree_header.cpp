#include "murv-revision/src/state/tree_header.hpp"

#include <fmt/format.h>

namespace murv::revision {

TreeHeader new_tree_header() {
  TreeHeader tree;
  tree.set_u32(TreeHeader::kMagicAt, kTreeHeaderMagic);
  tree.set_u32(TreeHeader::kVersionAt, kTreeFormatVersion);
  tree.set_node_block_count(1);
  return tree;
}

error_set::Result<TreeHeader, StateError> parse_tree_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != TreeHeader::kSize) {
    return error_set::fail_text(fmt::format("unexpected size: slice {} vs buffer {}", bytes.size(), TreeHeader::kSize));
  }
  TreeHeader tree = record_from<TreeHeader>(bytes);
  if (tree.u32(TreeHeader::kMagicAt) != kTreeHeaderMagic) return error_set::fail_text("Tree corrupt header");
  if (const std::uint32_t version = tree.u32(TreeHeader::kVersionAt); version != kTreeFormatVersion) {
    return error_set::fail_text(fmt::format("Tree invalid format: {}", version));
  }
  if (tree.node_block_count() > kMaxNodeBlocks) {
    return error_set::fail(error_set::Oversized{
        fmt::format("tree block count {} exceeds limit {}", tree.node_block_count(), kMaxNodeBlocks)});
  }
  return tree;
}

}  // namespace murv::revision
