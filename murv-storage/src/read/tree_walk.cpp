#include "murv-storage/src/read/tree_walk.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/fragment_list_view.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::storage {

using error_set::new_internal_error;

namespace {

using FetchHandle = base::JoinHandle<ReadResult<FetchedFragment>>;

struct PrefetchedSublist {
  std::size_t index = 0;
  FetchHandle fetch;
};

ReadResult<void> fail(std::string text, std::source_location where = std::source_location::current()) {
  return std::unexpected(new_internal_error<ReadError>(std::move(text), where));
}

class TreeWalk {
 public:
  TreeWalk(FetchContext context, Context tree_context, std::uint64_t abs_start, std::uint64_t abs_end,
           base::Sender<LeafJob>& jobs)
      : context_(std::move(context)), tree_context_(tree_context), abs_start_(abs_start), abs_end_(abs_end),
        jobs_(jobs) {
    context_.options.decompress = 1;
  }

  base::Task<ReadResult<void>> walk_list(FragmentListView list, std::uint64_t depth);

 private:
  enum class Kind { leaves, lists };

  base::Task<ReadResult<FetchedFragment>> fetch(Address address) {
    auto task = get_fragment(context_.options, context_.store, context_.partition, address, context_.session);
    co_return co_await std::move(task);
  }

  base::Task<ReadResult<void>> sublist_step(const FragmentListView& parent, std::uint64_t parent_end, std::size_t n,
                                            const FetchedFragment& sublist, std::uint64_t depth,
                                            std::optional<Kind>& kind);
  base::Task<ReadResult<void>> walk_prefetched(const FragmentListView& parent, std::uint64_t parent_end,
                                               std::size_t first, std::size_t last, std::uint64_t depth, Kind kind);
  base::Task<ReadResult<void>> send_leaf_jobs(const FragmentListView& list);

  FetchContext context_;
  Context tree_context_;
  std::uint64_t abs_start_;
  std::uint64_t abs_end_;
  base::Sender<LeafJob>& jobs_;
};

// Fetches the sublists named by `hashes`, each in a task of its own started before it is
// queued, and queues their handles in entry order; stops when the walk stops listening.
base::Task<void> prefetch_sublists(std::vector<Hash> hashes, std::size_t first_index, Context tree_context,
                                   FetchContext context, base::Sender<PrefetchedSublist> queue) {
  for (std::size_t k = 0; k < hashes.size(); ++k) {
    Address address{hashes[k], tree_context};
    FetchHandle fetch = base::spawn(
        get_fragment(context.options, context.store, context.partition, address, context.session));
    auto send = queue.send(PrefetchedSublist{first_index + k, std::move(fetch)});
    auto sent = co_await std::move(send);
    if (!sent) co_return;
  }
}

base::Task<ReadResult<void>> TreeWalk::walk_list(FragmentListView list, std::uint64_t depth) {
  if (jobs_.is_closed()) co_return ReadResult<void>{};
  if (depth > kMaxWalkDepth) co_return fail(fmt::format("fragment tree recursion depth exceeded {}", kMaxWalkDepth));
  if (list.empty()) {
    co_return fail(fmt::format("fragment list is empty, claiming {} bytes of content", list.total_content_size()));
  }
  auto end = list.window_end();
  if (!end) co_return std::unexpected(std::move(end.error()));
  auto span = find_overlapping_entries(list, *end, abs_start_, abs_end_);
  if (!span) co_return std::unexpected(std::move(span.error()));
  if (!*span) co_return ReadResult<void>{};
  const std::size_t first = (*span)->first;
  const std::size_t last = (*span)->last;

  auto probe = co_await fetch(list.child_address(first));
  if (!probe) co_return std::unexpected(std::move(probe.error()));
  if (!probe->header.is_fragment_list()) {
    // A level of leaves: the probe is not kept, each leaf is loaded by the consumer.
    auto send = send_leaf_jobs(list);
    co_return co_await std::move(send);
  }
  std::optional<Kind> kind;
  auto step = sublist_step(list, *end, first, *probe, depth, kind);
  auto stepped = co_await std::move(step);
  if (!stepped || last == first + 1) co_return stepped;
  auto rest = walk_prefetched(list, *end, first + 1, last, depth, *kind);
  co_return co_await std::move(rest);
}

base::Task<ReadResult<void>> TreeWalk::sublist_step(const FragmentListView& parent, std::uint64_t parent_end,
                                                    std::size_t n, const FetchedFragment& sublist, std::uint64_t depth,
                                                    std::optional<Kind>& kind) {
  if (sublist.payload.size() < sublist.header.size_payload) co_return fail("insufficient buffer");
  FragmentListView view(sublist.payload, sublist.header.size_content, tree_context_);
  auto window = entry_window(parent, n, parent_end);
  if (!window) co_return std::unexpected(std::move(window.error()));
  if (auto fits = check_sublist(parent.entry(n), view, *window); !fits) co_return fits;
  if (!kind) {
    auto span = find_overlapping_entries(view, window->end, abs_start_, abs_end_);
    if (!span) co_return std::unexpected(std::move(span.error()));
    if (!*span) {
      co_return fail(fmt::format("fragment sublist at content offset {} holds none of the range it was entered for",
                                 window->start));
    }
    // One fetched grandchild decides the kind of every sublist of this list.
    auto probe = co_await fetch(view.child_address((*span)->first));
    if (!probe) co_return std::unexpected(std::move(probe.error()));
    kind = probe->header.is_fragment_list() ? Kind::lists : Kind::leaves;
  }
  if (*kind == Kind::leaves) {
    auto send = send_leaf_jobs(view);
    co_return co_await std::move(send);
  }
  auto nested = walk_list(view, depth + 1);
  co_return co_await std::move(nested);
}

base::Task<ReadResult<void>> TreeWalk::walk_prefetched(const FragmentListView& parent, std::uint64_t parent_end,
                                                       std::size_t first, std::size_t last, std::uint64_t depth,
                                                       Kind kind) {
  std::vector<Hash> hashes;
  for (std::size_t k = first; k < last; ++k) hashes.push_back(parent.entry(k).hash);
  auto [queue_tx, queue_rx] = base::channel<PrefetchedSublist>(kSublistPrefetch);
  base::JoinHandle<void> prefetch =
      base::spawn(prefetch_sublists(std::move(hashes), first, tree_context_, context_, std::move(queue_tx)));

  std::optional<ReadError> first_error;
  std::optional<Kind> known = kind;
  for (;;) {
    auto item = co_await queue_rx.recv();
    if (!item) break;
    if (jobs_.is_closed()) break;  // the fetch is left to finish on its own
    auto joined = co_await item->fetch.join();
    if (first_error) continue;
    if (!joined) {
      first_error = task_failed_error<ReadError>(joined.error(), "load task join");
      continue;
    }
    if (!*joined) {
      first_error = std::move(joined->error());
      continue;
    }
    auto step = sublist_step(parent, parent_end, item->index, **joined, depth, known);
    auto stepped = co_await std::move(step);
    if (!stepped) first_error = std::move(stepped.error());
  }
  queue_rx.close();
  {
    [[maybe_unused]] auto dropped = std::move(queue_rx);
  }
  auto prefetched = co_await prefetch.join();
  if (first_error) co_return std::unexpected(std::move(*first_error));
  if (!prefetched) co_return std::unexpected(task_failed_error<ReadError>(prefetched.error(), "stream queue join"));
  co_return ReadResult<void>{};
}

base::Task<ReadResult<void>> TreeWalk::send_leaf_jobs(const FragmentListView& list) {
  auto end = list.window_end();
  if (!end) co_return std::unexpected(std::move(end.error()));
  for (std::size_t i = 0; i < list.count(); ++i) {
    auto window = entry_window(list, i, *end);
    if (!window) co_return std::unexpected(std::move(window.error()));
    if (auto leaf = check_leaf_entry(list, i, *window); !leaf) co_return leaf;
    const std::uint64_t lo = std::max(window->start, abs_start_);
    const std::uint64_t hi = std::min(window->end, abs_end_);
    if (lo >= hi) continue;
    LeafJob job{list.child_address(i), lo - window->start, hi - window->start, lo - abs_start_, window->length()};
    auto sent = co_await jobs_.send(job);
    if (!sent) co_return ReadResult<void>{};
  }
  co_return ReadResult<void>{};
}

}  // namespace

base::Task<ReadResult<void>> walk_fragment_tree(FetchContext context, Address root_address, FetchedFragment root,
                                                ContentRange range, base::Sender<LeafJob> jobs) {
  if (root.payload.size() < root.header.size_payload) co_return fail("insufficient buffer");
  if (root.payload.size() < kFragmentListEntrySize) {
    co_return fail(fmt::format("fragment list is empty, claiming {} bytes of content", root.header.size_content));
  }
  FragmentListView view(root.payload, root.header.size_content, root_address.context);
  const std::uint64_t base = view.base_offset();
  if (range.start > UINT64_MAX - base || range.end > UINT64_MAX - base) co_return fail("content range offset overflow");
  TreeWalk walk(std::move(context), root_address.context, range.start + base, range.end + base, jobs);
  auto walked = walk.walk_list(view, 0);
  co_return co_await std::move(walked);
}

}  // namespace murv::storage
