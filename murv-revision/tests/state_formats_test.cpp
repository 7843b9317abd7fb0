#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "murv-revision/src/state/delta_block.hpp"
#include "murv-revision/src/state/deprecated_name_table.hpp"
#include "murv-revision/src/state/file_metadata_block.hpp"
#include "murv-revision/src/state/link_record.hpp"
#include "murv-revision/src/state/state_header.hpp"
#include "murv-revision/src/state/state_metadata.hpp"
#include "murv-revision/src/state/tree_header.hpp"

namespace murv::revision {
namespace {

template <class S>
std::string message_of(const S& error) {
  return fmt::format("{}", error);
}

StateHeader stored_header(std::uint32_t magic, std::uint32_t version, std::uint32_t flags) {
  StateHeader header;
  header.set_u32(StateHeader::kMagicAt, magic);
  header.set_u32(StateHeader::kVersionAt, version);
  header.set_flags(flags);
  header.set_hash(StateHeader::kTreeHeaderAt, storage::Hash{7});
  return header;
}

TEST(StateHeaderFormat, ChecksMagicBeforeVersionAndKeepsOnlyStoredFlags) {
  struct Case {
    std::uint32_t magic, version, flags;
    const char* error;  // nullptr: accepted
    std::uint32_t flags_read;
    bool rehash;
  };
  const Case cases[] = {
      {kStateHeaderMagic, 2, 0xFFFFFFFF, nullptr, 0x1E, false},
      {kStateHeaderMagic, 1, 0x3, nullptr, 0x2, true},
      {kStateHeaderMagic, 3, 0, "Upgrade format: 3", 0, false},
      {kStateHeaderMagic, 4094, 0, "Upgrade format: 4094", 0, false},
      {kStateHeaderMagic, 0, 0, "Invalid format: 0", 0, false},
      {kStateHeaderMagic, 4095, 0, "Invalid format: 4095", 0, false},
      {0x12345678, 2, 0, "Corrupt header", 0, false},
      {0x12345678, 3, 0, "Corrupt header", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("magic {:x} version {}", c.magic, c.version));
    auto header = stored_header(c.magic, c.version, c.flags);
    auto parsed = parse_state_header(header.bytes);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_NE(message_of(parsed.error()).find(c.error), std::string::npos) << message_of(parsed.error());
      continue;
    }
    ASSERT_TRUE(parsed) << message_of(parsed.error());
    EXPECT_EQ(parsed->header.flags(), c.flags_read);
    EXPECT_EQ(parsed->rehash_names, c.rehash);
    EXPECT_EQ(parsed->header.tree_header_hash(), storage::Hash{7});
  }
  std::vector<std::uint8_t> short_header(319, 0);
  EXPECT_FALSE(parse_state_header(short_header));
}

TEST(StateHeaderFormat, StoredFormDropsTheChangedMarkAndWritesTheCurrentVersion) {
  StateHeader header;
  header.set_flags(0xFFFFFFFF);
  StateHeader stored = header_for_store(header);
  EXPECT_EQ(stored.magic(), kStateHeaderMagic);
  EXPECT_EQ(stored.version(), kStateFormatVersion);
  EXPECT_EQ(stored.flags(), 0x1Eu);

  header.set_other_parent_hash(storage::Hash{1});
  EXPECT_TRUE(header.flags() & kStateHasOtherParent);
  header.set_flags(kStateHasOtherParent);
  header.set_other_parent_hash(storage::Hash{});
  EXPECT_EQ(header.flags(), 0u);
}

TEST(TreeHeaderFormat, ChecksMagicVersionAndBlockCountInThatOrder) {
  struct Case {
    std::uint32_t magic, version, count;
    const char* error;
  };
  const Case cases[] = {
      {kTreeHeaderMagic, 1, 1'000'000, nullptr},
      {kTreeHeaderMagic, 1, 1'000'001, "tree block count 1000001 exceeds limit 1000000"},
      {kTreeHeaderMagic, 2, 1'000'001, "Tree invalid format: 2"},
      {0, 2, 1'000'001, "Tree corrupt header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TreeHeader tree;
    tree.set_u32(TreeHeader::kMagicAt, c.magic);
    tree.set_u32(TreeHeader::kVersionAt, c.version);
    tree.set_node_block_count(c.count);
    tree.mark_changed();
    auto parsed = parse_tree_header(tree.bytes);
    if (!c.error) {
      ASSERT_TRUE(parsed);
      EXPECT_TRUE(parsed->changed()) << "reading never clears the changed mark";
      continue;
    }
    ASSERT_FALSE(parsed);
    EXPECT_NE(message_of(parsed.error()).find(c.error), std::string::npos) << message_of(parsed.error());
  }
  auto oversized = parse_tree_header(
      [] { TreeHeader t = new_tree_header(); t.set_node_block_count(1'000'001); return t; }().bytes);
  ASSERT_FALSE(oversized);
  EXPECT_TRUE(oversized.error().holds<error_set::Oversized>());
}

TEST(TreeHeaderFormat, NewTreeHasOneBlockHeadingTheFreeList) {
  TreeHeader tree = new_tree_header();
  EXPECT_EQ(tree.node_block_count(), 1u);
  EXPECT_EQ(tree.first_free_block(), 0u);
  EXPECT_EQ(tree.flags(), 0u);
  EXPECT_TRUE(parse_tree_header(tree.bytes));
}

TEST(LinkListFormat, TakesWholeRecordsOnly) {
  std::vector<LinkRecord> records;
  for (std::uint8_t i = 0; i < 3; ++i) {
    records.push_back(LinkRecord::make(LinkId{i}, BranchId{9}, storage::Hash{i, 1}, 100u + i, 7));
  }
  auto bytes = encode_link_list(records);
  ASSERT_EQ(bytes.size(), 228u);
  for (std::size_t extra : {0, 2, 75}) {
    auto longer = bytes;
    longer.resize(bytes.size() + extra, 0xAA);
    EXPECT_EQ(decode_link_list(longer), records) << extra;
  }
  EXPECT_EQ(decode_link_list(std::span(bytes).first(152)).size(), 2u);
  EXPECT_EQ(records[1].local_node(), 101u);
  EXPECT_TRUE(records[2].names(LinkId{2}, 102));
  EXPECT_FALSE(records[2].names(LinkId{2}, 101));
}

TEST(LinkMergeStateFormat, CountAndLengthBothBoundTheEntries) {
  std::vector<LinkMergeEntry> four;
  for (std::uint32_t i = 0; i < 4; ++i) four.push_back(LinkMergeEntry::make(10 + i, LinkRecord::make({}, {}, {}, i, 0)));
  auto bytes = encode_link_merge_state(four);
  struct Case {
    std::uint32_t count;
    std::size_t length;
    std::size_t expected;
  };
  const Case cases[] = {{4, bytes.size(), 4}, {5, bytes.size(), 4}, {2, bytes.size(), 2},
                        {4, bytes.size() - 1, 3}, {4, 7, 0}, {0, bytes.size(), 0}};
  for (const Case& c : cases) {
    auto copy = bytes;
    storage::store_le32(copy.data(), c.count);
    copy.resize(c.length);
    auto entries = decode_link_merge_state(copy);
    ASSERT_EQ(entries.size(), c.expected) << c.count << " " << c.length;
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], four[i]);
  }
  auto empty = encode_link_merge_state({});
  EXPECT_EQ(empty, std::vector<std::uint8_t>(8, 0));
  EXPECT_TRUE(decode_link_merge_state(empty).empty());
  EXPECT_EQ(four[3].node(), 13u);
  EXPECT_EQ(four[3].link().local_node(), 3u);
}

TEST(DeltaBlockFormat, ActionFollowsTheFirstStagedBitAndTailIsIgnored) {
  struct Case {
    std::uint16_t flags;
    ChangeAction action;
    std::uint16_t delta_flags;
  };
  const Case cases[] = {
      {0x10 | 0x80 | 0x40, ChangeAction::Delete, 0}, {0x10 | 0x20, ChangeAction::Keep, 0x1},
      {0x10 | 0x400 | 0x20, ChangeAction::Keep, 0x3}, {0x40, ChangeAction::Keep, 0},
      {0x10 | 0x100, ChangeAction::Move, 0},         {0x10 | 0x200 | 0x40, ChangeAction::Add, 0},
      {0x10 | 0x200, ChangeAction::Copy, 0},
  };
  std::vector<std::uint8_t> block;
  for (const Case& c : cases) {
    DeltaEntry entry = delta_entry_for(c.flags, c.flags);
    EXPECT_EQ(entry.action, static_cast<std::uint16_t>(c.action)) << c.flags;
    EXPECT_EQ(entry.flags, c.delta_flags) << c.flags;
    append_delta_entry(block, entry);
  }
  block.resize(block.size() + 4, 0xFF);
  auto decoded = decode_delta_block(block);
  ASSERT_EQ(decoded.size(), std::size(cases));
  for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], delta_entry_for(cases[i].flags, cases[i].flags));
}

// A metadata blob built entry by entry.
struct BlobBuilder {
  std::vector<std::uint8_t> bytes = {0x61, 0x74, 0x65, 0x6D, 1, 0, 0, 0};
  BlobBuilder& add(std::string_view key, std::vector<std::uint8_t> value, std::uint32_t type = 1) {
    std::uint8_t header[12];
    storage::store_le32(header, static_cast<std::uint32_t>(key.size()));
    storage::store_le32(header + 4, static_cast<std::uint32_t>(value.size()));
    storage::store_le32(header + 8, type);
    bytes.insert(bytes.end(), header, header + 12);
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
  BlobBuilder& add_text(std::string_view key, std::string_view text, std::uint32_t type = 1) {
    return add(key, std::vector<std::uint8_t>(text.begin(), text.end()), type);
  }
};

TEST(StateMetadataFormat, AcceptsOnlyWellFormedValuesAndStopsAtACutEntry) {
  std::vector<std::uint8_t> ts(8);
  storage::store_le64(ts.data(), 1234);
  auto blob = BlobBuilder()
                  .add_text("message", "first")
                  .add_text("message", "second")
                  .add("timestamp", ts)
                  .add("timestamp", {1, 2, 3, 4})
                  .add("branch", std::vector<std::uint8_t>(16, 5))
                  .add("created-by", {0xFF, 0xFE})
                  .add_text("committed-by", "me")
                  .add_text("reviewed-by", "you", 77)
                  .add("reverted-from", std::vector<std::uint8_t>(32, 9))
                  .bytes;
  StateMetadata metadata;
  decode_state_metadata(blob, metadata);
  EXPECT_EQ(metadata.message, "second");
  EXPECT_EQ(metadata.timestamp, 1234u);
  std::array<std::uint8_t, 16> fives;
  fives.fill(5);
  EXPECT_EQ(metadata.branch, fives);
  EXPECT_FALSE(metadata.created_by);
  EXPECT_EQ(metadata.committed_by, "me");
  EXPECT_FALSE(metadata.reviewed_by) << "an unknown value type is skipped";
  storage::Hash nines;
  nines.fill(9);
  EXPECT_EQ(metadata.reverted_from, nines);

  StateMetadata binary;
  decode_state_metadata(BlobBuilder().add("message", {0xC3}).bytes, binary);
  EXPECT_EQ(binary.message, "<binary>");

  auto cut = BlobBuilder().add_text("message", "lost").bytes;
  cut.pop_back();
  StateMetadata defaults;
  decode_state_metadata(cut, defaults);
  decode_state_metadata(std::span(cut).first(19), defaults);
  EXPECT_EQ(defaults, StateMetadata{});
}

TEST(FileMetadataFormat, NarrowBlocksWidenAndBlockFlagsReadAsZero) {
  std::vector<std::uint8_t> narrow(kNarrowFileMetadataBlockSize);
  for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto image = decode_file_metadata_block(narrow);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), kFileMetadataBlockSize);
  EXPECT_EQ(storage::load_le32(image->data()), 0u);
  EXPECT_EQ(storage::load_le32(image->data() + 4), storage::load_le32(narrow.data() + 4));
  for (std::size_t i = 8; i < 32; ++i) ASSERT_EQ((*image)[i], 0) << i;
  EXPECT_TRUE(std::equal(narrow.begin() + 32, narrow.end(), image->begin() + 32));
  for (std::size_t i = kNarrowFileMetadataBlockSize; i < kFileMetadataBlockSize; ++i) ASSERT_EQ((*image)[i], 0);

  std::vector<std::uint8_t> wide(kFileMetadataBlockSize, 3);
  auto kept = decode_file_metadata_block(wide);
  ASSERT_TRUE(kept);
  EXPECT_EQ(storage::load_le32(kept->data()), 0u);
  EXPECT_EQ((*kept)[8], 3);
  for (std::size_t size : {std::size_t{0}, kFileMetadataBlockSize + 1, kNarrowFileMetadataBlockSize - 1}) {
    EXPECT_FALSE(decode_file_metadata_block(std::vector<std::uint8_t>(size))) << size;
  }

  FileMetadataBlock block;
  block.data = *kept;
  EXPECT_TRUE(block.set_metadata_hash(513 & 0x1FF, storage::Hash{4}));
  EXPECT_FALSE(block.set_metadata_hash(1, storage::Hash{5}));
  EXPECT_EQ(block.data[32 + 128], 5) << "node 513 is entry 1 of block 1";
}

// A table with entries put where linear probing would put them.
struct TableBuilder {
  std::vector<std::uint8_t> entries;
  std::vector<std::uint8_t> data;
  explicit TableBuilder(std::size_t count) : entries(count * 16, 0) {}
  std::uint64_t add_name(std::string_view name) {
    std::uint64_t offset = data.size();
    std::uint8_t length[4];
    storage::store_le32(length, static_cast<std::uint32_t>(name.size()));
    data.insert(data.end(), length, length + 4);
    data.insert(data.end(), name.begin(), name.end());
    return offset;
  }
  void put(std::size_t slot, std::uint64_t key, std::uint64_t offset) {
    storage::store_le64(entries.data() + slot * 16, key);
    storage::store_le64(entries.data() + slot * 16 + 8, offset);
  }
};

TEST(DeprecatedNameTableFormat, ProbesLinearlyWrapsAndRefusesOutOfRangeNames) {
  constexpr std::size_t n = 3943;
  TableBuilder builder(n);
  const std::uint64_t wrapped = n - 1;  // starts at the last slot, found at slot 0
  builder.put(n - 1, 5 * n - 1, builder.add_name("occupied"));
  builder.put(0, wrapped + n, builder.add_name("wrapped"));
  builder.put(10, 10, builder.add_name("plain"));
  builder.put(20, 20, 1'000'000);
  builder.put(21, 21, builder.data.size() - 2);
  const std::uint64_t bad_utf8 = builder.add_name("\xFF");
  builder.put(22, 22, bad_utf8);
  DeprecatedNameTable table = make_deprecated_name_table(builder.entries, builder.data);
  EXPECT_EQ(lookup_deprecated_name(table, wrapped + n), "wrapped");
  EXPECT_EQ(lookup_deprecated_name(table, 10), "plain");
  EXPECT_EQ(lookup_deprecated_name(table, 11), "");
  EXPECT_EQ(lookup_deprecated_name(table, 20), "") << "offset past the data";
  EXPECT_EQ(lookup_deprecated_name(table, 21), "") << "length past the data";
  EXPECT_EQ(lookup_deprecated_name(table, 22), "") << "not UTF-8";

  EXPECT_EQ(make_deprecated_name_table(std::vector<std::uint8_t>(100 * 16), {}).entries.size(), 3943u * 16);
  EXPECT_EQ(deprecated_table_capacity(3943), 3943u);
  EXPECT_EQ(deprecated_table_capacity(3944), 33211u);
  EXPECT_EQ(lookup_deprecated_name(DeprecatedNameTable{}, 1), "");
}

}  // namespace
}  // namespace murv::revision
