#include "murv-revision/src/tree/node_paths.hpp"

#include <algorithm>

#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/path/path_parse.hpp"
#include "murv-revision/src/state/read_state.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_read.hpp"

namespace murv::revision {
namespace {

void push_component(std::string& text, std::string_view component) {
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append(component);
}

base::Task<StateResult<NodeLocation>> find_at_depth(RevisionStateHandle state, StoreAccessHandle store,
                                                    std::string_view path, NodeId start, std::uint32_t depth) {
  NodeId current = start;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    MURV_CO_TRY(current, co_await find_child_by_name(state, store, current, compute_name_hash(component)));
    if (path.empty()) break;
    MURV_CO_TRY(Node node, co_await read_node(state, store, current));
    if (!node.node_flags().is_link()) continue;
    if (depth >= kMaxLinkDepth) co_return error_set::fail(error_set::InvalidNodeHierarchy{current, current, node.child});
    RepositoryId repository;
    std::copy(node.address.context.begin(), node.address.context.end(), repository.begin());
    MURV_CO_TRY(StoreAccessHandle linked_store, co_await store->linked_repository(repository));
    MURV_CO_TRY(RevisionStateHandle linked, co_await read_state_data(node.address.hash, linked_store));
    co_return co_await find_at_depth(linked, linked_store, path, node.child, depth + 1);
  }
  co_return NodeLocation{current, store->repository_id(), current_state_hash(*state)};
}

}  // namespace

NodePath new_node_path() {
  NodePath path;
  path.path.reserve(256);
  path.folded.reserve(256);
  return path;
}

void push_node_path(NodePath& path, std::string_view name) {
  if (name.empty()) return;
  push_component(path.path, name);
  push_component(path.folded, fold_node_name(name));
}

base::Task<StateResult<NodeId>> find_child_by_name(RevisionStateHandle state, StoreAccessHandle store, NodeId parent,
                                                   std::uint64_t name_hash) {
  MURV_CO_TRY(Node directory, co_await read_node(state, store, parent));
  if (!directory.node_flags().is_directory()) co_return error_set::fail(error_set::NodeNotFound{});
  MURV_CO_TRY(std::optional<NodeId> found,
              co_await walk_child_chain(state, store, directory, parent, std::nullopt,
                                        [&](NodeId, const Node& child) { return child.name_hash == name_hash; }));
  if (!found) co_return error_set::fail(error_set::NodeNotFound{});
  co_return *found;
}

base::Task<StateResult<NodeLocation>> find_node_by_path(RevisionStateHandle state, StoreAccessHandle store,
                                                        std::string_view path, NodeId start) {
  co_return co_await find_at_depth(std::move(state), std::move(store), path, start, 0);
}

base::Task<StateResult<Node>> read_node_at_path(RevisionStateHandle state, StoreAccessHandle store,
                                                std::string_view path) {
  MURV_CO_TRY(NodeLocation location, co_await find_node_by_path(state, store, path));
  MURV_CO_TRY(MappedState mapped, co_await mapping_state(location, store, state));
  co_return co_await read_node(mapped.state, mapped.store, location.node);
}

base::Task<StateResult<MappedState>> mapping_state(const NodeLocation& location, StoreAccessHandle store,
                                                   RevisionStateHandle state) {
  // A state hash alone is not enough: two repositories can hold the same state.
  if (location.node == kNoNode ||
      (location.repository_id == store->repository_id() && location.state_hash == current_state_hash(*state))) {
    co_return MappedState{std::move(store), std::move(state)};
  }
  MURV_CO_TRY(StoreAccessHandle linked_store, co_await store->linked_repository(location.repository_id));
  MURV_CO_TRY(RevisionStateHandle linked, co_await read_state_data(location.state_hash, linked_store));
  co_return MappedState{std::move(linked_store), std::move(linked)};
}

base::Task<StateResult<std::optional<NodePath>>> relative_node_path(RevisionStateHandle state, StoreAccessHandle store,
                                                                    NodeId node, NodeId stop) {
  std::vector<NodeId> chain;
  SiblingLoopCheck check = new_loop_check(stop);
  for (NodeId id = node; id != stop;) {
    if (id == kRootNode || id == kNoNode) co_return std::optional<NodePath>{};
    // A parent chain that runs in a circle belongs to a damaged state.
    if (revisits(check, id)) co_return error_set::fail(error_set::InvalidNodeHierarchy{id, stop, id});
    chain.push_back(id);
    MURV_CO_TRY(Node record, co_await read_node(state, store, id));
    id = record.parent;
  }
  NodePath path = new_node_path();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    MURV_CO_TRY(std::string name, co_await read_node_name(state, store, *it), "Node name");
    push_node_path(path, name);
  }
  co_return std::optional<NodePath>(std::move(path));
}

base::Task<StateResult<std::string>> node_path(RevisionStateHandle state, StoreAccessHandle store, NodeId node) {
  MURV_CO_TRY(std::optional<NodePath> path, co_await relative_node_path(state, store, node, kRootNode));
  if (!path) co_return error_set::fail(error_set::NodeNotFound{});
  co_return std::move(path->path);
}

base::Task<std::optional<std::string>> rebase_node_path(RevisionStateHandle state, StoreAccessHandle store,
                                                        NodeId node, std::string_view source, std::string_view base) {
  NodeId anchor = kRootNode;
  if (!source.empty()) {
    auto location = co_await find_node_by_path(state, store, source);
    if (!location || !names_a_child(location->node)) co_return std::nullopt;
    anchor = location->node;
  }
  auto relative = co_await relative_node_path(state, store, node, anchor);
  if (!relative || !*relative) co_return std::nullopt;
  std::string joined(base);
  if (!(*relative)->path.empty()) push_component(joined, (*relative)->path);
  co_return joined;
}

base::Task<StateResult<LayerSubpath>> resolve_layer_subpath(std::string_view subpath, std::string_view target_path,
                                                            RevisionStateHandle state, StoreAccessHandle store) {
  MURV_CO_TRY(RepoPath target, parse_repo_path(target_path), "Invalid layer target path");
  if (subpath.empty()) co_return LayerSubpath{std::move(target), kRootNode};
  // The lookup's own error says less than this: the layer names a subpath that is not there.
  auto location = co_await find_node_by_path(state, store, subpath);
  if (!location || !names_a_child(location->node)) co_return error_set::fail_text("Invalid subpath");
  if (location->repository_id != store->repository_id()) co_return error_set::fail_text("Not supported");
  co_return LayerSubpath{std::move(target), location->node};
}

}  // namespace murv::revision
