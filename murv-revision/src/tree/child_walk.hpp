#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "murv-revision/src/tree/node_read.hpp"

namespace murv::revision {

// Links into linked repositories are followed at most this deep.
inline constexpr std::uint32_t kMaxLinkDepth = 64;

// The loop test of one walk along a sibling chain (Brent's method): the child remembered, the
// walk's parent, steps since it was remembered and the window length.
struct SiblingLoopCheck {
  std::optional<NodeId> saved;
  NodeId parent = kNoNode;
  std::uint32_t count = 0;
  std::uint32_t limit = 1;
};

inline SiblingLoopCheck new_loop_check(NodeId parent) { return SiblingLoopCheck{std::nullopt, parent, 0, 1}; }

// Whether a walk meets again the node its loop test remembered (and steps the test on).
bool revisits(SiblingLoopCheck& check, NodeId node);

// One step along a chain: the child must name the walk's parent, and must not be the child
// remembered by the loop test.
StateResult<void> check_sibling_step(NodeId node_parent, NodeId node, NodeId expected_parent, SiblingLoopCheck& check);

struct ChildEntry {
  NodeId id = kNoNode;
  Node node;
  std::string name;  // named walks only
};

// A walk over one node's children, one per step, with the hierarchy and loop checks. A named
// walk also reads each child's name and passes over children whose name cannot be read.
class ChildCursor {
 public:
  static base::Task<StateResult<ChildCursor>> first(RevisionStateHandle state, StoreAccessHandle store,
                                                    const Node& node, NodeId id, bool named);
  // An empty walk for kNoNode.
  static base::Task<StateResult<ChildCursor>> first_by_id(RevisionStateHandle state, StoreAccessHandle store,
                                                          NodeId id, bool named);
  // The next child, or nothing at the end. After a failure the cursor stays where it was.
  base::Task<StateResult<std::optional<ChildEntry>>> next();

 private:
  base::Task<StateResult<NodeBlockHandle>> block_for(std::uint64_t index);

  std::optional<NodeId> current_;
  RevisionStateHandle state_;
  StoreAccessHandle store_;
  NodeBlockHandle block_;
  std::uint64_t block_index_ = 0;
  SiblingLoopCheck check_;
  NodeId parent_ = kNoNode;
  bool named_ = false;
};

// Where a node's children live: the node's own state, or, for a Link, the linked state.
struct ChildList {
  RevisionStateHandle state;
  StoreAccessHandle store;
  std::vector<NodeId> ids;
  std::vector<std::uint64_t> name_hashes;  // beside `ids`
};

// The direct children of a node in chain order, following a Link into its linked state; a file
// has none.
base::Task<StateResult<ChildList>> list_children(RevisionStateHandle state, StoreAccessHandle store, NodeId id);
base::Task<StateResult<std::vector<NodeId>>> child_ids(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

// (name hash, id) of a node's children with the state that holds them; staged deletions are
// left out unless asked for; a Link has children only when links are followed.
base::Task<StateResult<ChildList>> target_child_hashes(RevisionStateHandle state, StoreAccessHandle store, NodeId id,
                                                       bool include_deleted, bool follow_links);

// Whether a direct child carries any of the bits, read in the state that holds the children.
base::Task<StateResult<bool>> has_staged_child(RevisionStateHandle state, StoreAccessHandle store, NodeId id);
base::Task<StateResult<bool>> has_dirty_child(RevisionStateHandle state, StoreAccessHandle store, NodeId id);
base::Task<StateResult<bool>> has_dirty_or_staged_child(RevisionStateHandle state, StoreAccessHandle store, NodeId id);

// The raw chain of a node's children for messages: "5 -> 7 -> 9", at most 64 ids.
base::Task<std::string> describe_sibling_chain(RevisionStateHandle state, StoreAccessHandle store, NodeId parent);

// Visits the children of a directory in chain order, one block lock per run of children in a
// block, until the visitor answers true (that child is returned) or the chain ends or reaches
// `stop`. The visitor runs under the block's read lock.
base::Task<StateResult<std::optional<NodeId>>> walk_child_chain(
    RevisionStateHandle state, StoreAccessHandle store, const Node& directory, NodeId directory_id,
    std::optional<NodeId> stop, std::function<bool(NodeId, const Node&)> visitor);

}  // namespace murv::revision
