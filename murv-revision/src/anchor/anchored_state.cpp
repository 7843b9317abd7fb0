#include "murv-revision/src/anchor/anchored_state.hpp"

namespace murv::revision {

base::Task<StateResult<AnchoredState>> load_anchored_state(RepositoryContextHandle repository,
                                                           StoreAccessHandle store) {
  MURV_CO_TRY(Anchor anchor, co_await load_current_anchor(repository), "Failed to deserialize anchor");
  MURV_CO_TRY(RevisionStateHandle current, co_await read_state_data(anchor.state_hash, store));
  AnchoredState anchored{std::move(current), nullptr, anchor.branch_id};
  auto staged = co_await load_staged_anchor(std::move(repository));
  if (!staged || !*staged || **staged == anchor.state_hash) co_return anchored;
  MURV_CO_TRY(anchored.staged, co_await read_state_data(**staged, std::move(store)));
  co_return anchored;
}

}  // namespace murv::revision
