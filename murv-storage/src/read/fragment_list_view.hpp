#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/read/read_error.hpp"

namespace murv::storage {

// One fragment list as its readers see it. Every offset of a tree is counted in the root's
// coordinates; the list covers [base_offset, base_offset + total_content_size), and entry i
// covers [offset(i), offset(i + 1)), the last entry up to the list's end. Entries are decoded
// byte by byte from the payload, so an unaligned payload is read in place.
class FragmentListView {
 public:
  FragmentListView() = default;
  // Bytes after the last whole 40-byte entry are ignored.
  FragmentListView(Bytes payload, std::uint64_t total_content_size, Context context)
      : payload_(std::move(payload)), total_content_size_(total_content_size), context_(context) {}

  std::size_t count() const { return payload_.size() / kFragmentListEntrySize; }
  bool empty() const { return count() == 0; }
  FragmentListEntry entry(std::size_t i) const { return read_list_entry(payload_.data() + i * kFragmentListEntrySize); }
  std::uint64_t offset(std::size_t i) const;
  // The first entry's offset. REQUIRES: !empty().
  std::uint64_t base_offset() const { return offset(0); }
  std::uint64_t total_content_size() const { return total_content_size_; }
  const Context& context() const { return context_; }
  // The entry's hash with the list's context.
  Address child_address(std::size_t i) const { return Address{entry(i).hash, context_}; }
  // base_offset + total_content_size, or "fragment list base_offset + total_content_size
  // overflows u64". REQUIRES: !empty().
  ReadResult<std::uint64_t> window_end() const;

 private:
  Bytes payload_;
  std::uint64_t total_content_size_ = 0;
  Context context_{};
};

struct EntryWindow {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length() const { return end - start; }
  bool operator==(const EntryWindow&) const = default;
};

// The window of entry i, whose end is the next entry's offset or `list_end` for the last
// entry. Fails when it is empty or reversed. REQUIRES: i < list.count().
ReadResult<EntryWindow> entry_window(const FragmentListView& list, std::size_t i, std::uint64_t list_end);

// The entries [first, last) whose windows meet [range_start, range_end) (absolute offsets);
// none when no window does. Every window of the list is checked, those outside the range too.
struct EntrySpan {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const EntrySpan&) const = default;
};
ReadResult<std::optional<EntrySpan>> find_overlapping_entries(const FragmentListView& list, std::uint64_t list_end,
                                                              std::uint64_t range_start, std::uint64_t range_end);

// A loaded sublist against the parent entry that named it and that entry's window: it must
// hold entries, expand to the window's bytes exactly and start where the entry says.
ReadResult<void> check_sublist(const FragmentListEntry& parent_entry, const FragmentListView& sublist,
                               const EntryWindow& window);

// The rules of an entry that names a leaf: a window of at most FRAGMENT_SIZE_THRESHOLD bytes
// and a hash that is not zero.
ReadResult<void> check_leaf_entry(const FragmentListView& list, std::size_t i, const EntryWindow& window);

// The content a leaf delivered must fill its window exactly.
ReadResult<void> check_leaf_content(std::uint64_t content_length, std::uint64_t window_length);

}  // namespace murv::storage
