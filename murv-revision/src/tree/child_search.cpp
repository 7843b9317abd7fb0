#include "murv-revision/src/tree/child_search.hpp"

#include <algorithm>

namespace murv::revision {
namespace {

auto first_with(const std::vector<ChildNameIndex::Entry>& entries, std::uint64_t name_hash) {
  return std::lower_bound(entries.begin(), entries.end(), name_hash,
                          [](const ChildNameIndex::Entry& e, std::uint64_t h) { return e.name_hash < h; });
}

}  // namespace

std::optional<NodeId> ChildNameIndex::claim(std::uint64_t name_hash) {
  for (auto it = first_with(entries, name_hash); it != entries.end() && it->name_hash == name_hash; ++it) {
    if (it->claim_slot < claims.size() && claims[it->claim_slot] != -1) {
      claims[it->claim_slot] = -1;
      return it->node;
    }
  }
  return std::nullopt;
}

std::optional<NodeId> ChildNameIndex::any_with(std::uint64_t name_hash) const {
  auto it = first_with(entries, name_hash);
  if (it != entries.end() && it->name_hash == name_hash) return it->node;
  return std::nullopt;
}

base::Task<StateResult<std::optional<NodeId>>> search_directory_children(RevisionStateHandle state,
                                                                         StoreAccessHandle store,
                                                                         ChildNameIndex& index,
                                                                         std::uint64_t name_hash, NodeId directory) {
  if (auto claimed = index.claim(name_hash)) co_return claimed;
  MURV_CO_TRY(Node node, co_await read_node(state, store, directory), "Failed to search the directory node children");
  if (node.node_flags().is_directory()) {
    MURV_CO_TRY(std::optional<NodeId> added,
                co_await walk_child_chain(state, store, node, directory, index.stop,
                                          [&](NodeId, const Node& child) { return child.name_hash == name_hash; }),
                "Failed to search the directory node children");
    if (added) co_return added;
  }
  co_return index.any_with(name_hash);
}

}  // namespace murv::revision
