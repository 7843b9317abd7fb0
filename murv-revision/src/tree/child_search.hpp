#pragma once

#include <optional>
#include <vector>

#include "murv-revision/src/tree/child_walk.hpp"

namespace murv::revision {

// What staging knows of a directory's children when it walks a working-tree directory: entries
// sorted by name hash, a claim per slot (-1: claimed) and the first child of the listing it was
// built from; children linked in since stand before that one.
struct ChildNameIndex {
  struct Entry {
    std::uint64_t name_hash = 0;
    std::uint32_t claim_slot = 0;
    NodeId node = kNoNode;
  };
  std::vector<std::int32_t> claims;
  std::vector<Entry> entries;
  std::optional<NodeId> stop;

  // Claims the first unclaimed entry with the hash.
  std::optional<NodeId> claim(std::uint64_t name_hash);
  // The first entry with the hash, claimed or not.
  std::optional<NodeId> any_with(std::uint64_t name_hash) const;
};

// The child of a directory with a name hash: an indexed child not yet claimed, else a child
// linked in since the index was built, else an indexed child claimed before.
base::Task<StateResult<std::optional<NodeId>>> search_directory_children(RevisionStateHandle state,
                                                                         StoreAccessHandle store,
                                                                         ChildNameIndex& index,
                                                                         std::uint64_t name_hash, NodeId directory);

}  // namespace murv::revision
