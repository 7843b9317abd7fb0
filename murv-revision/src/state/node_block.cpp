#include "murv-revision/src/state/node_block.hpp"

namespace murv::revision {

NodeBlockHandle new_empty_node_block() {
  auto block = std::make_shared<NodeBlock>();
  block->names_loaded = true;
  return block;
}

}  // namespace murv::revision
