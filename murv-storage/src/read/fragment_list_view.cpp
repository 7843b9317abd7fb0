#include "murv-storage/src/read/fragment_list_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::storage {

using error_set::new_internal_error;

std::uint64_t FragmentListView::offset(std::size_t i) const {
  return load_le64(payload_.data() + i * kFragmentListEntrySize + sizeof(Hash));
}

ReadResult<std::uint64_t> FragmentListView::window_end() const {
  const std::uint64_t base = base_offset();
  if (total_content_size_ > UINT64_MAX - base) {
    return std::unexpected(new_internal_error<ReadError>("fragment list base_offset + total_content_size overflows u64"));
  }
  return base + total_content_size_;
}

ReadResult<EntryWindow> entry_window(const FragmentListView& list, std::size_t i, std::uint64_t list_end) {
  const std::uint64_t start = list.offset(i);
  const std::uint64_t end = i + 1 < list.count() ? list.offset(i + 1) : list_end;
  if (end < start) {
    return std::unexpected(
        new_internal_error<ReadError>("fragment list offset_content is not strictly increasing inside content window"));
  }
  if (end == start) return std::unexpected(new_internal_error<ReadError>("fragment list chunk has zero size"));
  return EntryWindow{start, end};
}

ReadResult<std::optional<EntrySpan>> find_overlapping_entries(const FragmentListView& list, std::uint64_t list_end,
                                                              std::uint64_t range_start, std::uint64_t range_end) {
  std::optional<EntrySpan> span;
  const std::size_t n = list.count();
  for (std::size_t i = 0; i < n; ++i) {
    auto window = entry_window(list, i, list_end);
    if (!window) return std::unexpected(std::move(window.error()));
    if (std::max(window->start, range_start) < std::min(window->end, range_end)) {
      if (!span) span = EntrySpan{i, i + 1};
      span->last = i + 1;
    }
  }
  return span;
}

ReadResult<void> check_sublist(const FragmentListEntry& parent_entry, const FragmentListView& sublist,
                               const EntryWindow& window) {
  if (is_zero_hash(parent_entry.hash)) {
    return std::unexpected(new_internal_error<ReadError>(
        fmt::format("fragment list entry at content offset {} has a zero hash", window.start)));
  }
  if (sublist.empty()) {
    return std::unexpected(
        new_internal_error<ReadError>(fmt::format("fragment sublist at offset {} is empty", window.start)));
  }
  if (sublist.total_content_size() == 0) {
    return std::unexpected(
        new_internal_error<ReadError>(fmt::format("fragment sublist at offset {} expands to zero bytes", window.start)));
  }
  const std::uint64_t first = sublist.base_offset();
  if (first != parent_entry.offset_content) {
    return std::unexpected(new_internal_error<ReadError>(fmt::format(
        "fragment sublist starts at {} but its parent entry places it at {}", first, parent_entry.offset_content)));
  }
  if (sublist.total_content_size() > UINT64_MAX - first) {
    return std::unexpected(new_internal_error<ReadError>("fragment sublist offset + content size overflows u64"));
  }
  if (first + sublist.total_content_size() != window.end) {
    return std::unexpected(new_internal_error<ReadError>(
        fmt::format("fragment sublist at content offset {} expands to {} bytes but its parent's list gives it {}",
                    window.start, sublist.total_content_size(), window.length())));
  }
  return {};
}

ReadResult<void> check_leaf_entry(const FragmentListView& list, std::size_t i, const EntryWindow& window) {
  if (window.length() > FRAGMENT_SIZE_THRESHOLD) {
    return std::unexpected(new_internal_error<ReadError>(fmt::format(
        "fragment list chunk size {} exceeds FRAGMENT_SIZE_THRESHOLD {}", window.length(), FRAGMENT_SIZE_THRESHOLD)));
  }
  if (is_zero_hash(list.entry(i).hash)) {
    return std::unexpected(new_internal_error<ReadError>(
        fmt::format("fragment list entry {} at content offset {} has a zero hash", i, list.offset(i))));
  }
  return {};
}

ReadResult<void> check_leaf_content(std::uint64_t content_length, std::uint64_t window_length) {
  if (content_length != window_length) {
    return std::unexpected(new_internal_error<ReadError>(
        fmt::format("leaf fragment content size {} does not match expected {}", content_length, window_length)));
  }
  return {};
}

}  // namespace murv::storage
