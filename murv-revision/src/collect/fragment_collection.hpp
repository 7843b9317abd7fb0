#pragma once
// Which fragments a revision state refers to that an older state does not: the state's
// own records, its new node blocks and the contents of new or changed files, each
// expanded into the fragments it consists of (a fragment list together with every
// fragment it names, at every level). The result is sorted and lists each fragment once.

#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/state/read_state.hpp"
#include "murv-revision/src/state/revision_state.hpp"
#include "murv-revision/src/state/store_access.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::revision {

// The fragments of one store and partition that collection expands addresses in.
struct FragmentSource {
  storage::ImmutableStoreHandle store;
  storage::Partition partition{};
};

// Every fragment the addresses consist of, members of a list before the list; an address
// the store does not hold is listed as it is, any other failure of the store fails.
base::Task<StateResult<std::vector<storage::Address>>> collect_fragments(FragmentSource source,
                                                                         std::vector<storage::Address> addresses);

// The elements of `b` that `a` lacks; both ascending. Each element of `a` cancels one of `b`.
std::vector<storage::Address> sorted_address_difference(std::vector<storage::Address> a,
                                                        std::vector<storage::Address> b);

// The candidates to send for `to` where `from` is known: sorted, each fragment once. Files of
// a linked repository are not entered: they belong to that repository's own collection.
base::Task<StateResult<std::vector<storage::Address>>> collect_state_fragments(StoreAccessHandle store,
                                                                               FragmentSource source,
                                                                               RevisionStateHandle from_state,
                                                                               RevisionStateHandle to_state);

}  // namespace murv::revision
