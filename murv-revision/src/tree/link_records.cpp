#include "murv-revision/src/tree/link_records.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/state/load_blocks.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::state";
constexpr std::uint64_t kMaxLinkListBytes = std::uint64_t{1} << 30;

std::string hex(std::span<const std::uint8_t> bytes) { return fmt::format("{:02x}", fmt::join(bytes, "")); }

// Runs `edit` on the cached link list under the tree lock, installing the stored list first.
base::Task<StateResult<void>> edit_links(RevisionStateHandle state, StoreAccessHandle store,
                                         std::function<StateResult<void>(std::vector<LinkRecord>&)> edit) {
  bool cached;
  {
    std::shared_lock lock(state->tree_lock);
    cached = state->link_list.has_value();
  }
  std::vector<LinkRecord> stored;
  if (!cached) {
    MURV_CO_TRY(stored, co_await read_stored_link_list(state, store));
  }
  std::unique_lock lock(state->tree_lock);
  if (!state->link_list) state->link_list = std::move(stored);
  co_return edit(*state->link_list);
}

auto record_of(std::vector<LinkRecord>& links, const LinkId& link, NodeId node) {
  return std::find_if(links.begin(), links.end(), [&](const LinkRecord& r) { return r.names(link, node); });
}

}  // namespace

base::Task<StateResult<std::vector<LinkRecord>>> read_stored_link_list(RevisionStateHandle state,
                                                                       StoreAccessHandle store) {
  const storage::Hash hash = copy_state_header(*state).link_list_hash();
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, kMaxLinkListBytes), "Failed to read state data");
  co_return decode_link_list(bytes.span());
}

base::Task<StateResult<std::vector<LinkRecord>>> load_link_list(RevisionStateHandle state, StoreAccessHandle store) {
  {
    std::shared_lock lock(state->tree_lock);
    if (state->link_list) co_return *state->link_list;
  }
  co_return co_await read_stored_link_list(state, store);
}

base::Task<StateResult<LinkRecord>> find_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkId link,
                                                     NodeId node) {
  MURV_CO_TRY(std::vector<LinkRecord> links, co_await load_link_list(state, store));
  auto it = record_of(links, link, node);
  if (it == links.end()) co_return error_set::fail(error_set::LinkNotFound{});
  co_return *it;
}

base::Task<StateResult<void>> add_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkRecord record) {
  co_return co_await edit_links(state, store, [&](std::vector<LinkRecord>& links) -> StateResult<void> {
    for (LinkRecord& existing : links) {
      if (existing.link_id() != record.link_id()) continue;
      if (existing.signature() != record.signature()) return error_set::fail_text("Link divergence");
      if (existing.local_node() == record.local_node()) return {};
    }
    links.push_back(record);
    return {};
  });
}

base::Task<StateResult<void>> update_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkId link,
                                                 NodeId node, BranchId branch, storage::Hash signature) {
  MURV_LOG_DEBUG(kLogTarget, "Update link with ID {}, local node {}, new signature {}, new branch {}", hex(link), node,
                 hex(signature), hex(branch));
  co_return co_await edit_links(state, store, [&](std::vector<LinkRecord>& links) -> StateResult<void> {
    auto it = record_of(links, link, node);
    if (it == links.end()) return error_set::fail(error_set::LinkNotFound{});
    it->set_branch_id(branch);
    it->set_signature(signature);
    return {};
  });
}

base::Task<StateResult<void>> remove_link_record(RevisionStateHandle state, StoreAccessHandle store, LinkId link,
                                                 NodeId node) {
  MURV_LOG_DEBUG(kLogTarget, "Remove link with ID {}, local node {}", hex(link), node);
  co_return co_await edit_links(state, store, [&](std::vector<LinkRecord>& links) -> StateResult<void> {
    auto it = record_of(links, link, node);
    if (it == links.end()) return error_set::fail(error_set::LinkNotFound{});
    links.erase(it);
    return {};
  });
}

base::Task<StateResult<void>> set_link_node_address(RevisionStateHandle state, StoreAccessHandle store, NodeId node,
                                                    StateHash linked_state, LinkId link, BranchId branch) {
  MURV_CO_TRY_VOID(co_await update_link_record(state, store, link, node, branch, linked_state));
  MURV_CO_TRY(NodeBlockHandle block, co_await load_node_block(state, store, node_block_index(node)));
  {
    std::unique_lock lock(block->lock);
    block->slot(node_slot(node)).address.hash = linked_state;
    block->mark_changed();
  }
  mark_block_dirty(*state, block, node_block_index(node));
  mark_state_changed(*state);
  co_return StateResult<void>{};
}

base::Task<StateResult<std::vector<LinkMergeEntry>>> read_link_merge_state(RevisionStateHandle state,
                                                                           StoreAccessHandle store) {
  const storage::Hash hash = copy_state_header(*state).link_merge_state_hash();
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, kMaxLinkListBytes),
              "Failed to read link merge state");
  co_return decode_link_merge_state(bytes.span());
}

base::Task<StateResult<void>> write_link_merge_state(RevisionStateHandle state, StoreAccessHandle store,
                                                     std::vector<LinkMergeEntry> entries) {
  auto bytes = encode_link_merge_state(entries);
  MURV_CO_TRY(storage::Hash hash, co_await store->write_object(storage::Bytes::copy_of(bytes), false),
              "Failed to serialize link merge state");
  std::unique_lock lock(state->header_lock);
  state->header.set_hash(StateHeader::kLinkMergeStateAt, hash);
  state->header.set_flags(state->header.flags() | kStateChanged);
  co_return StateResult<void>{};
}

}  // namespace murv::revision
