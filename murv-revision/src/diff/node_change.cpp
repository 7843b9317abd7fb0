#include "murv-revision/src/diff/node_change.hpp"

#include <algorithm>

#include "murv-revision/src/tree/node_read.hpp"

namespace murv::revision {

namespace {

bool is_zero(const storage::Context& context) {
  return std::all_of(context.begin(), context.end(), [](auto byte) { return byte == 0; });
}

struct Unmatched {
  std::size_t index;
  storage::Context key;
};

}  // namespace

NodeChangeState side_of_node(NodeMapping mapping, const Node& node) {
  return NodeChangeState{std::move(mapping), std::nullopt, node.flags, node.address, node.mode};
}

base::Task<NodeChangeState> node_change_state(StoreAccessHandle store, RevisionStateHandle state, RepoPath path,
                                              NodeId node) {
  NodeMapping mapping{store, state, std::move(path), node};
  auto read = co_await read_node(std::move(state), std::move(store), node);
  if (!read) co_return NodeChangeState{std::move(mapping), std::nullopt, 0, storage::Address{}, 0};
  co_return side_of_node(std::move(mapping), *read);
}

void pair_moves(std::vector<NodeChange>& changes) {
  std::vector<Unmatched> adds;
  std::vector<Unmatched> deletes;
  std::vector<std::size_t> removed;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    NodeChange& change = changes[i];
    const NodeChangeState& main = change.main_side();
    if ((main.flags & NodeFlags::Link) != 0) continue;
    const storage::Context key = main.address.context;
    if (is_zero(key)) continue;
    const bool is_add = change.action == ChangeAction::Add;
    if (!is_add && change.action != ChangeAction::Delete) continue;
    auto& partners = is_add ? deletes : adds;
    auto found = std::find_if(partners.begin(), partners.end(), [&](const Unmatched& u) { return u.key == key; });
    if (found == partners.end()) {
      (is_add ? adds : deletes).push_back(Unmatched{i, key});
      continue;
    }
    const std::size_t add_index = is_add ? i : found->index;
    const std::size_t delete_index = is_add ? found->index : i;
    partners.erase(found);
    NodeChange& add = changes[add_index];
    add.action = ChangeAction::Move;
    add.from = changes[delete_index].from;
    if (add.from.address.hash != add.to.address.hash || ((add.from.mode ^ add.to.mode) & 1) != 0) {
      add.flags |= ChangeFlags::Modify;
    }
    removed.push_back(delete_index);
  }
  if (removed.empty()) return;
  std::sort(removed.begin(), removed.end());
  std::size_t kept = 0;
  auto next_removed = removed.begin();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (next_removed != removed.end() && *next_removed == i) {
      ++next_removed;
      continue;
    }
    if (kept != i) changes[kept] = std::move(changes[i]);
    ++kept;
  }
  changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(kept), changes.end());
}

void sort_changes_by_path(std::vector<NodeChange>& changes) {
  std::sort(changes.begin(), changes.end(), [](const NodeChange& a, const NodeChange& b) {
    return a.main_side().mapping.path.text() < b.main_side().mapping.path.text();
  });
}

}  // namespace murv::revision
