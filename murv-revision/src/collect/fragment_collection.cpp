#include "murv-revision/src/collect/fragment_collection.hpp"

#include <algorithm>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-revision/src/state/load_blocks.hpp"
#include "murv-revision/src/tree/child_walk.hpp"
#include "murv-revision/src/tree/node_read.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::revision {

namespace {

using storage::Address;
using AddressList = std::vector<Address>;
constexpr std::string_view kLogTarget = "murv_revision::state";
constexpr std::size_t kOutstandingLoads = 1000;

bool is_zero_hash(const storage::Hash& hash) {
  return std::all_of(hash.begin(), hash.end(), [](auto byte) { return byte == 0; });
}

// One address with everything below it, appended to `out`.
base::Task<StateResult<void>> expand_address(FragmentSource source, Address address, AddressList& out) {
  auto found = co_await source.store->get(source.partition, address);
  if (!found) {
    if (found.error().template holds<error_set::AddressNotFound>()) {
      out.push_back(address);
      co_return StateResult<void>{};
    }
    // Only absence lists the address as it is: a failed lookup must not shorten the list.
    auto failed = error_set::add_error_context<StateError>(std::move(found), "Failed to look up a fragment");
    co_return std::unexpected(std::move(failed).error());
  }
  if (found->header.is_fragment_list()) {
    const std::span<const std::uint8_t> payload = found->payload.span();
    if (payload.size() % storage::kFragmentListEntrySize != 0) {
      co_return std::unexpected(
          error_set::internal_error_from_text<StateError>("A fragment list has a partial entry"));
    }
    for (std::size_t at = 0; at < payload.size(); at += storage::kFragmentListEntrySize) {
      const storage::FragmentListEntry entry = storage::read_list_entry(payload.data() + at);
      const Address member{entry.hash, address.context};
      auto below = co_await expand_address(source, member, out);
      if (!below) co_return below;
    }
  }
  out.push_back(address);
  co_return StateResult<void>{};
}

base::Task<StateResult<AddressList>> expand_one(FragmentSource source, Address address) {
  AddressList out;
  auto expanded = co_await expand_address(std::move(source), address, out);
  if (!expanded) co_return std::unexpected(std::move(expanded.error()));
  co_return out;
}

void sort_unique(AddressList& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

AddressList as_addresses(const std::vector<storage::Hash>& hashes) {
  AddressList out;
  out.reserve(hashes.size());
  for (const auto& hash : hashes) {
    if (!is_zero_hash(hash)) out.push_back(Address{hash, {}});
  }
  sort_unique(out);
  return out;
}

struct TreeSide {
  RevisionStateHandle state;
  StoreAccessHandle store;
  NodeId node = kNoNode;
};

// The addresses of files under `to` that `from` does not hold at the same place with the
// same address; subtrees whose address is unchanged are not entered.
base::Task<StateResult<void>> changed_file_addresses(TreeSide from, TreeSide to, AddressList& out) {
  auto to_children = co_await target_child_hashes(to.state, to.store, to.node, false, false);
  if (!to_children) co_return std::unexpected(std::move(to_children.error()));
  std::vector<std::pair<std::uint64_t, NodeId>> from_children;
  if (from.node != kNoNode) {
    auto listed = co_await target_child_hashes(from.state, from.store, from.node, false, false);
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    for (std::size_t i = 0; i < listed->ids.size(); ++i) from_children.emplace_back(listed->name_hashes[i], listed->ids[i]);
    std::sort(from_children.begin(), from_children.end());
  }
  for (std::size_t i = 0; i < to_children->ids.size(); ++i) {
    const NodeId id = to_children->ids[i];
    auto node = co_await read_node(to.state, to.store, id);
    if (!node) co_return std::unexpected(std::move(node.error()));
    const NodeFlags flags{node->flags};
    if (flags.is_link()) continue;
    std::optional<Node> before;
    NodeId before_id = kNoNode;
    auto match = std::lower_bound(from_children.begin(), from_children.end(),
                                  std::make_pair(to_children->name_hashes[i], NodeId{0}));
    if (match != from_children.end() && match->first == to_children->name_hashes[i]) {
      auto read = co_await read_node(from.state, from.store, match->second);
      if (!read) co_return std::unexpected(std::move(read.error()));
      before = *read;
      before_id = match->second;
    }
    if (before && before->address == node->address && before->flags == node->flags) continue;
    if (flags.is_file()) {
      if (!is_zero_hash(node->address.hash)) out.push_back(node->address);
      continue;
    }
    const bool before_is_directory = before && NodeFlags{before->flags}.is_directory();
    TreeSide from_below{from.state, from.store, before_is_directory ? before_id : kNoNode};
    TreeSide to_below{to.state, to.store, id};
    auto below = co_await changed_file_addresses(std::move(from_below), std::move(to_below), out);
    if (!below) co_return below;
  }
  co_return StateResult<void>{};
}

}  // namespace

AddressList sorted_address_difference(AddressList a, AddressList b) {
  AddressList out;
  out.reserve(b.size());
  std::size_t i = 0, j = 0;
  while (j < b.size() && i < a.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (a[i] == b[j]) {
      ++i;
      ++j;
    } else {
      out.push_back(b[j++]);
    }
  }
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
  return out;
}

base::Task<StateResult<AddressList>> collect_fragments(FragmentSource source, AddressList addresses) {
  AddressList out;
  base::JoinSet<StateResult<AddressList>> loads;
  std::optional<StateError> failure;
  auto take = [&](std::optional<base::JoinResult<StateResult<AddressList>>> done) {
    if (!done) return;
    if (!*done) {
      if (!failure) failure = storage::task_failed_error<StateError>(done->error(), "Task failure");
    } else if (!**done) {
      if (!failure) failure = std::move((**done).error());
    } else {
      out.insert(out.end(), (**done)->begin(), (**done)->end());
    }
  };
  for (const Address& address : addresses) {
    if (is_zero_hash(address.hash)) continue;
    loads.spawn(expand_one(source, address));
    while (loads.size() > kOutstandingLoads) take(co_await loads.join_next());
  }
  while (!loads.empty()) take(co_await loads.join_next());
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return out;
}

base::Task<StateResult<AddressList>> collect_state_fragments(StoreAccessHandle store, FragmentSource source,
                                                             RevisionStateHandle from_state,
                                                             RevisionStateHandle to_state) {
  auto from_parts = co_await state_part_hashes(from_state, store);
  if (!from_parts) co_return std::unexpected(std::move(from_parts.error()));
  auto to_parts = co_await state_part_hashes(to_state, store);
  if (!to_parts) co_return std::unexpected(std::move(to_parts.error()));
  auto from_blocks = co_await node_block_hashes(from_state, store);
  if (!from_blocks) co_return std::unexpected(std::move(from_blocks.error()));
  auto to_blocks = co_await node_block_hashes(to_state, store);
  if (!to_blocks) co_return std::unexpected(std::move(to_blocks.error()));

  AddressList candidates = sorted_address_difference(as_addresses(*from_parts), as_addresses(*to_parts));
  AddressList new_blocks = sorted_address_difference(as_addresses(*from_blocks), as_addresses(*to_blocks));
  MURV_LOG_DEBUG(kLogTarget, "Collecting fragments, from blocks {}, to blocks {} -> {} diff", from_blocks->size(),
                 to_blocks->size(), new_blocks.size());
  candidates.insert(candidates.end(), new_blocks.begin(), new_blocks.end());
  const std::size_t before_files = candidates.size();
  // Named first: GCC 12 destroys braced temporaries of a co_await expression twice.
  TreeSide from_root{from_state, store, kRootNode};
  TreeSide to_root{to_state, store, kRootNode};
  auto files = co_await changed_file_addresses(std::move(from_root), std::move(to_root), candidates);
  if (!files) co_return std::unexpected(std::move(files.error()));
  MURV_LOG_DEBUG(kLogTarget, "Collected {} new addresses from files", candidates.size() - before_files);
  sort_unique(candidates);
  auto fragments = co_await collect_fragments(std::move(source), std::move(candidates));
  if (!fragments) co_return std::unexpected(std::move(fragments.error()));
  sort_unique(*fragments);
  co_return std::move(*fragments);
}

}  // namespace murv::revision
