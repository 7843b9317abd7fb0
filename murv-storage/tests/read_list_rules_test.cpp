#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fragment_list_view.hpp"

namespace murv::storage {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A list whose entry i has hash bytes all equal to i + 1 (0 when `zero_hash_at` names it).
FragmentListView list_of(const std::vector<std::uint64_t>& offsets, std::uint64_t total,
                         std::optional<std::size_t> zero_hash_at = std::nullopt, std::size_t trailing = 0) {
  std::vector<std::uint8_t> payload(offsets.size() * kFragmentListEntrySize + trailing, 0xEE);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    FragmentListEntry entry;
    entry.hash.fill(zero_hash_at == i ? 0 : static_cast<std::uint8_t>(i + 1));
    entry.offset_content = offsets[i];
    write_list_entry(payload.data() + i * kFragmentListEntrySize, entry);
  }
  return FragmentListView(Bytes::copy_of(payload), total, Context{});
}

template <class T>
std::string error_text(const ReadResult<T>& result) {
  return result ? std::string("<success>") : result.error().message();
}

TEST(ReadListRules, EntryCountIgnoresTrailingBytes) {
  struct Case {
    std::size_t entries;
    std::size_t trailing;
    std::size_t count;
  };
  for (const Case& c : {Case{0, 39, 0}, Case{1, 39, 1}, Case{2, 1, 2}, Case{1, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries + " << c.trailing);
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < c.entries; ++i) offsets.push_back(i * 10);
    EXPECT_EQ(list_of(offsets, 100, std::nullopt, c.trailing).count(), c.count);
  }
}

TEST(ReadListRules, WindowsFollowTheNextEntryOrTheListEnd) {
  auto list = list_of({1000}, 500);
  EXPECT_EQ(list.base_offset(), 1000u);
  auto end = list.window_end();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 1500u);
  auto window = entry_window(list, 0, *end);
  ASSERT_TRUE(window);
  EXPECT_EQ(*window, (EntryWindow{1000, 1500}));
}

TEST(ReadListRules, BrokenWindowsAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> offsets;
    std::uint64_t total;
    std::size_t index;
    const char* message;
  };
  const Case cases[] = {
      {"equal neighbours", {0, 10, 10}, 30, 1, "fragment list chunk has zero size"},
      {"decreasing pair", {0, 20, 10}, 30, 1, "fragment list offset_content is not strictly increasing inside content window"},
      {"last at the end", {0, 30}, 30, 1, "fragment list chunk has zero size"},
      {"last beyond the end", {0, 31}, 30, 1, "fragment list offset_content is not strictly increasing inside content window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = list_of(c.offsets, c.total);
    EXPECT_EQ(error_text(entry_window(list, c.index, *list.window_end())), c.message);
    // The overlap search checks every window, also those far from the range.
    EXPECT_EQ(error_text(find_overlapping_entries(list, *list.window_end(), 0, 1)), c.message);
  }
}

TEST(ReadListRules, WindowEndOverflowIsRefused) {
  auto list = list_of({kMax - 5}, 10);
  EXPECT_EQ(error_text(list.window_end()), "fragment list base_offset + total_content_size overflows u64");
}

TEST(ReadListRules, OverlapsAreStrict) {
  // Windows [100,110) [110,120) [120,130) [130,140).
  auto list = list_of({100, 110, 120, 130}, 40);
  struct Case {
    std::uint64_t start;
    std::uint64_t end;
    std::optional<EntrySpan> span;
  };
  const Case cases[] = {
      {100, 140, EntrySpan{0, 4}},
      {105, 110, EntrySpan{0, 1}},  // ends where entry 1 begins
      {110, 111, EntrySpan{1, 2}},  // starts where entry 0 ends
      {115, 125, EntrySpan{1, 3}},
      {139, 500, EntrySpan{3, 4}},
      {140, 500, std::nullopt},     // starts at the content's end
      {0, 100, std::nullopt},       // ends at the first entry
      {120, 120, std::nullopt},     // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    auto span = find_overlapping_entries(list, 140, c.start, c.end);
    ASSERT_TRUE(span);
    EXPECT_EQ(*span, c.span);
  }
}

TEST(ReadListRules, SublistChecksRunInOrder) {
  FragmentListEntry parent;
  parent.hash.fill(7);
  parent.offset_content = 1000;
  const EntryWindow window{1000, 1300};
  FragmentListEntry zero_parent = parent;
  zero_parent.hash.fill(0);

  struct Case {
    const char* name;
    FragmentListEntry parent;
    FragmentListView sublist;
    const char* message;
  };
  const Case cases[] = {
      {"zero parent hash", zero_parent, list_of({0}, 0), "fragment list entry at content offset 1000 has a zero hash"},
      {"no entries", parent, list_of({}, 300), "fragment sublist at offset 1000 is empty"},
      {"no content", parent, list_of({1000}, 0), "fragment sublist at offset 1000 expands to zero bytes"},
      {"starts one early", parent, list_of({999}, kMax), "fragment sublist starts at 999 but its parent entry places it at 1000"},
      {"starts at zero", parent, list_of({0, 100}, 300), "fragment sublist starts at 0 but its parent entry places it at 1000"},
      {"overflows", parent, list_of({1000}, kMax - 10), "fragment sublist offset + content size overflows u64"},
      {"one byte short", parent, list_of({1000, 1100}, 299),
       "fragment sublist at content offset 1000 expands to 299 bytes but its parent's list gives it 300"},
      {"fits", parent, list_of({1000, 1100}, 300), "<success>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(check_sublist(c.parent, c.sublist, window)), c.message);
  }
}

TEST(ReadListRules, LeafEntriesHaveBoundedWindowsAndRealHashes) {
  auto list = list_of({0, 262144, 262144 + 262145}, 262144 + 262145 + 10, 2);
  EXPECT_EQ(error_text(check_leaf_entry(list, 0, EntryWindow{0, 262144})), "<success>");
  EXPECT_EQ(error_text(check_leaf_entry(list, 1, EntryWindow{262144, 262144 + 262145})),
            "fragment list chunk size 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144");
  EXPECT_EQ(error_text(check_leaf_entry(list, 2, EntryWindow{524289, 524299})),
            "fragment list entry 2 at content offset 524289 has a zero hash");
  EXPECT_EQ(error_text(check_leaf_content(1000, 1001)), "leaf fragment content size 1000 does not match expected 1001");
}

TEST(ReadListRules, RangesAreClampedToTheContent) {
  struct Case {
    std::optional<ContentRange> range;
    std::uint64_t size;
    ContentRange expected;
  };
  const Case cases[] = {
      {std::nullopt, 100, {0, 100}},   {ContentRange{150, 200}, 100, {100, 100}},
      {ContentRange{100, 200}, 100, {100, 100}}, {ContentRange{30, 10}, 100, {30, 30}},
      {ContentRange{40, 500}, 100, {40, 100}},   {ContentRange{10, 5}, 100, {10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_range(c.range, c.size), c.expected);
  }
}

}  // namespace
}  // namespace murv::storage
