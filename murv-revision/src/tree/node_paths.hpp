#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/path/repo_path.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {

// Where a path ended: the node, the repository whose stores were in use, and the state's hash.
struct NodeLocation {
  NodeId node = kNoNode;
  RepositoryId repository_id{};
  StateHash state_hash{};
};

// A path under construction and its lower-cased twin.
struct NodePath {
  std::string path;
  std::string folded;
};
NodePath new_node_path();
// Appends a name to both texts with a "/" between; an empty name appends nothing.
void push_node_path(NodePath& path, std::string_view name);

// The child of a directory with the given name hash; the first in chain order.
base::Task<StateResult<NodeId>> find_child_by_name(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                                   std::uint64_t name_hash);

// The node at a "/"-separated path below `start` (names matched by hash, so letter case does
// not matter), following links into linked repositories while components remain.
base::Task<StateResult<NodeLocation>> find_node_by_path(RevisionStateHandle state, StoreAccessHandle store,
                                                        std::string_view path, NodeId start = kRootNode);

// The store and state a location names: the caller's own when the location is theirs (or names
// no node), else the linked repository's state read through its stores.
struct MappedState {
  StoreAccessHandle store;
  RevisionStateHandle state;
};
base::Task<StateResult<MappedState>> mapping_state(const NodeLocation& location, StoreAccessHandle store,
                                                   RevisionStateHandle state);

// The record of the node at a path from the root, read in the state that holds it.
base::Task<StateResult<Node>> read_node_at_path(RevisionStateHandle state, StoreAccessHandle store,
                                                std::string_view path);

// The path of `node` below `stop`; nothing when `stop` is not on its parent chain.
base::Task<StateResult<std::optional<NodePath>>> relative_node_path(RevisionStateHandle state, StoreAccessHandle store,
                                                                    NodeId node, NodeId stop);

// A node's path from the root ("" for the root). A node that is not attached to the tree has
// no path: NodeNotFound, never the root's path.
base::Task<StateResult<std::string>> node_path(RevisionStateHandle state, StoreAccessHandle store, NodeId node);

// A node's path below the directory at `source` (its path text), placed under `base`; nothing
// when the source cannot be found or the node does not lie below it.
base::Task<std::optional<std::string>> rebase_node_path(RevisionStateHandle state, StoreAccessHandle store,
                                                        NodeId node, std::string_view source, std::string_view base);

// A layer's target path, parsed, and the node of its subpath in this repository (the root for an
// empty subpath). A subpath that names nothing, or lies in a linked repository, is refused.
struct LayerSubpath {
  RepoPath target;
  NodeId node = kRootNode;
};
base::Task<StateResult<LayerSubpath>> resolve_layer_subpath(std::string_view subpath, std::string_view target_path,
                                                            RevisionStateHandle state, StoreAccessHandle store);

}  // namespace murv::revision
