#include "murv-storage/src/read/defragment_into.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/fragment_list_view.hpp"
#include "murv-storage/src/read/join_all.hpp"
#include "murv-storage/src/read/region_read.hpp"

namespace murv::storage {

using error_set::new_internal_error;

namespace {

ReadResult<void> fail(std::string text, std::source_location where = std::source_location::current()) {
  return std::unexpected(new_internal_error<ReadError>(std::move(text), where));
}

// One entry's share: `child_range` of the child's own content into `piece`.
base::Task<ReadResult<void>> fetch_list_entry(FetchContext context, std::span<std::uint8_t> piece, Address child,
                                              ContentRange child_range, ChildWindow expected, std::uint64_t depth) {
  context.options.decompress = 1;
  if (is_zero_hash(expected.entry.hash)) {
    co_return fail(fmt::format("fragment list entry {} at content offset {} has a zero hash", expected.index,
                               expected.entry.offset_content));
  }
  if (child_range.start == 0 && child_range.length() == expected.window.length()) {
    auto direct = read_fragment_into(context, piece, child, depth, false, expected);
    auto placed = co_await std::move(direct);
    if (placed && placed->read && placed->written == piece.size()) co_return ReadResult<void>{};
    if (!placed && !placed.error().holds<error_set::Oversized>()) co_return std::unexpected(std::move(placed.error()));
  }
  auto fetch = get_fragment(context.options, context.store, context.partition, child, context.session);
  auto fetched = co_await std::move(fetch);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  if (fetched->header.is_fragment_list()) {
    FragmentListView sublist(fetched->payload, fetched->header.size_content, child.context);
    if (auto fits = check_sublist(expected.entry, sublist, expected.window); !fits) co_return fits;
    auto expand = defragment_into(std::move(context), std::move(*fetched), child, child_range, piece, depth);
    co_return co_await std::move(expand);
  }
  const Bytes& content = fetched->payload;
  if (auto fits = check_leaf_content(content.size(), expected.window.length()); !fits) co_return fits;
  if (child_range.end > content.size()) {
    co_return fail(fmt::format("unexpected size: buffer {} vs range {}..{}", content.size(), child_range.start,
                               child_range.end));
  }
  if (piece.size() < child_range.length()) {
    co_return fail(fmt::format("unexpected size: target {} vs range {}", piece.size(), child_range.length()));
  }
  if (!piece.empty()) std::memcpy(piece.data(), content.data() + child_range.start, child_range.length());
  co_return ReadResult<void>{};
}

}  // namespace

base::Task<ReadResult<void>> defragment_into(FetchContext context, FetchedFragment list, Address list_address,
                                             ContentRange range, std::span<std::uint8_t> destination,
                                             std::uint64_t depth) {
  if (depth > kMaxBufferedListDepth) co_return fail("defragment recursion depth exceeded");
  if (list.header.size_payload > list.payload.size()) co_return fail("insufficient buffer");
  if (list.payload.size() < kFragmentListEntrySize) {
    co_return fail(
        fmt::format("Defragmenting malformed fragment list, size {} is too small", list.payload.size()));
  }
  FragmentListView view(list.payload, list.header.size_content, list_address.context);
  const std::uint64_t base = view.base_offset();
  std::uint64_t wanted = range.length();
  if (destination.size() < wanted) wanted = destination.size();
  if (range.start > UINT64_MAX - base || wanted > UINT64_MAX - base - range.start) {
    co_return fail("fragment offset overflow");
  }
  if (destination.size() > wanted) {
    co_return fail(fmt::format("unexpected size: target {} vs range {}", destination.size(), wanted));
  }
  const std::uint64_t target_start = base + range.start;
  const std::uint64_t target_end = target_start + wanted;

  auto list_end = view.window_end();
  if (!list_end) co_return std::unexpected(std::move(list_end.error()));
  auto span = find_overlapping_entries(view, *list_end, target_start, target_end);
  if (!span) co_return std::unexpected(std::move(span.error()));
  if (wanted == 0) co_return ReadResult<void>{};
  // The windows tile the list's content without gaps; the range must lie inside it.
  if (!*span || target_end > *list_end) {
    const std::uint64_t covered = *list_end > target_start ? std::min(*list_end, target_end) - target_start : 0;
    co_return fail(fmt::format("defragmented content covers {} of {} bytes", covered, wanted));
  }

  std::optional<ReadError> first_error;
  auto merge = [&first_error](base::JoinResult<ReadResult<void>> outcome) {
    keep_first_error(first_error, std::move(outcome), "task failure");
  };

  base::JoinSet<ReadResult<void>> tasks;
  std::exception_ptr pending;
  try {
    for (std::size_t k = (*span)->first; k < (*span)->last; ++k) {
      const EntryWindow window{view.offset(k), k + 1 < view.count() ? view.offset(k + 1) : *list_end};
      const std::uint64_t lo = std::max(window.start, target_start);
      const std::uint64_t hi = std::min(window.end, target_end);
      ChildWindow expected{view.entry(k), k, window};
      tasks.spawn(fetch_list_entry(context, destination.subspan(lo - target_start, hi - lo), view.child_address(k),
                                   ContentRange{lo - window.start, hi - window.start}, expected, depth + 1));
      while (auto done = tasks.try_join_next()) merge(std::move(*done));
      if (first_error) break;
    }
  } catch (...) {
    pending = std::current_exception();
  }
  auto joined = join_all(tasks, merge, pending);
  co_await std::move(joined);
  if (first_error) co_return std::unexpected(std::move(*first_error));
  co_return ReadResult<void>{};
}

}  // namespace murv::storage
