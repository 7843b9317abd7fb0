#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "murv-base/src/allocator/heapbuf/heapbuf.hpp"
#include "murv-revision/src/node/name_table.hpp"
#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {
namespace {

using namespace std::string_literals;

TEST(NodeName, Rules) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"", true},           {"a", true},          {"..a", true},     {"a.", true},       {"日本語", true},
      {".", false},         {"..", false},        {"a/b", false},    {"a\\b", false},    {"/", false},
      {"\0a"s, false},      {"a\0b"s, false},     {"ab\0"s, false},
  };
  for (const Case& c : cases) {
    auto checked = check_node_name(c.name);
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    if (!checked) {
      auto* refused = checked.error().get_if<error_set::InvalidArguments>();
      ASSERT_NE(refused, nullptr) << c.name;
      EXPECT_EQ(refused->inner.reason, "invalid node name: " + c.name);
    }
  }
}

TEST(NameHash, FoldsCaseAndIsStable) {
  struct Case {
    std::string name;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"README.md", "readme.md"},
      {"readme.MD", "readme.md"},
      {"Straße.TXT", "straße.txt"},
      {"ÄÖÜ", "äöü"},
      {"ΟΔΟΣ", "οδος"},  // final sigma
      {"ΣΑΣ Σ", "σας σ"},
      {"İ", "i\xCC\x87"},  // full mapping: dotted capital I becomes two code points
      {std::string(65, 'Q'), std::string(65, 'q')},
      {std::string(64, 'Q'), std::string(64, 'q')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_node_name(c.name), c.folded) << c.name;
    EXPECT_EQ(compute_name_hash(c.name), compute_name_hash(c.folded)) << c.name;
  }
  EXPECT_EQ(compute_name_hash(""), kEmptyNameHash);
  EXPECT_EQ(compute_name_hash("README.md"), compute_name_hash("readme.MD"));
  EXPECT_NE(compute_name_hash("readme.md"), compute_name_hash("readme.mdx"));
  // ASCII past the fast path's 64 bytes takes the Unicode path and must agree with it.
  EXPECT_EQ(compute_name_hash(std::string(65, 'A')), compute_name_hash(std::string(65, 'a')));
}

TEST(NameHash, PinnedValues) {
  // The hashes are stored in every node: these literals must never change.
  struct Case {
    std::string name;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"readme.md", 0x632296BDE1ECF183ull},
      {"ΟΔΟΣ", 0x8A3734ECBB7ED588ull},
      {std::string(65, 'a'), 0xFCF352F3DB82A064ull},
  };
  for (const Case& c : cases) EXPECT_EQ(compute_name_hash(c.name), c.hash) << c.name;
}

TEST(NodeName, MatchIgnoresCaseButNotACollision) {
  EXPECT_TRUE(node_names_match("README.md", "readme.MD"));
  EXPECT_TRUE(node_names_match("ΟΔΟΣ", "οδος"));
  EXPECT_FALSE(node_names_match("readme.md", "readme.me"));
}

std::vector<std::byte> table_of(std::string_view text) {
  std::vector<std::byte> bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

TEST(NameTable, ReadsNamesWithinBounds) {
  const auto table = table_of("rootfile.txt\xFF\xFEsub/dir");
  struct Case {
    std::uint32_t offset;
    std::uint32_t length;
    const char* result;  // nullptr: fails
    const char* message;
  };
  const Case cases[] = {
      {0, 4, "root", nullptr},
      {4, 8, "file.txt", nullptr},
      {14, 7, nullptr, "invalid node name: sub/dir"},
      {15, 6, nullptr, "invalid node name: ub/dir"},
      {17, 4, nullptr, "invalid node name: /dir"},
      {18, 3, "dir", nullptr},  // ends exactly at the end of the table
      {18, 4, nullptr, "node name offset 18 + length 4 exceeds name table size 21"},
      {0xFFFFFFFF, 2, nullptr, "node name offset 4294967295 + length 2 exceeds name table size 21"},
  };
  for (const Case& c : cases) {
    auto name = name_in_table(table, c.offset, c.length);
    if (c.result != nullptr) {
      ASSERT_TRUE(name) << c.offset;
      EXPECT_EQ(*name, c.result);
    } else {
      ASSERT_FALSE(name) << c.offset;
      auto* refused = name.error().get_if<error_set::InvalidArguments>();
      ASSERT_NE(refused, nullptr) << c.offset;
      EXPECT_EQ(refused->inner.reason, c.message);
    }
  }
  auto broken = name_in_table(table, 12, 2);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().holds<error_set::Internal>());
  EXPECT_NE(broken.error().debug_text().find("Node name"), std::string::npos);
}

base::HeapBuf heapbuf_of(std::string_view text) {
  base::HeapBuf buffer;
  base::heapbuf_set_capacity(buffer, text.size() + 8);
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer.set_len(text.size());
  return buffer;
}

std::string name_of(const base::HeapBuf& names, const Node& node) {
  return std::string(reinterpret_cast<const char*>(names.data()) + node.name_offset, node.name_length);
}

TEST(NameTable, CompactionDropsStaleBytesInSlotOrder) {
  std::array<Node, kNodeSlotsPerBlock> slots{};
  NodeSlotCounters counters{.flags = kBlockFlagNamesAppended | 0x10000, .slots_used = 4};
  // "old-name" stale; slot 0 (root) empty; slot 1 "b" at 12; slot 2 discarded; slot 3 "alpha" at 0.
  base::HeapBuf names = heapbuf_of("alphaold-nameb");
  slots[1] = Node{.name_offset = 13, .name_length = 1};
  slots[2] = Node{.flags = NodeFlags::Discarded, .name_offset = 5, .name_length = 8};
  slots[3] = Node{.name_offset = 0, .name_length = 5};
  ASSERT_TRUE(compact_name_table(counters, slots, names));
  EXPECT_EQ(names.len(), 6u);
  EXPECT_EQ(slots[1].name_offset, 0u);
  EXPECT_EQ(slots[3].name_offset, 1u);
  EXPECT_EQ(name_of(names, slots[1]), "b");
  EXPECT_EQ(name_of(names, slots[3]), "alpha");
  EXPECT_EQ(slots[2].name_offset, 5u);  // discarded slots keep theirs
  EXPECT_EQ(counters.flags, 0x10000u);
}

TEST(NameTable, CompactionWaitsWhileASlotWasFreed) {
  std::array<Node, kNodeSlotsPerBlock> slots{};
  for (std::uint32_t flags : {kBlockFlagNamesAppended | kBlockFlagSlotFreed, std::uint32_t{0}}) {
    NodeSlotCounters counters{.flags = flags, .slots_used = 2};
    base::HeapBuf names = heapbuf_of("xxxxab");
    slots[1] = Node{.name_offset = 4, .name_length = 2};
    EXPECT_FALSE(compact_name_table(counters, slots, names)) << flags;
    EXPECT_EQ(names.len(), 6u);
    EXPECT_EQ(slots[1].name_offset, 4u);
  }
}

}  // namespace
}  // namespace murv::revision

namespace murv::revision {
namespace {

// The fast path folds eight bytes at a time; every ASCII byte at every position of a word must
// fold exactly as one byte at a time would.
TEST(NameHash, FastPathFoldsEveryAsciiByte) {
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (int first = 1; first < 128; first += 56) {
      std::string name(shift, 'x');
      for (int c = first; c < std::min(first + 56, 128); ++c) name += static_cast<char>(c);
      std::string folded = name;
      for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      EXPECT_EQ(compute_name_hash(name), XXH3_64bits(folded.data(), folded.size())) << shift << " " << first;
    }
  }
}

}  // namespace
}  // namespace murv::revision
