#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/node/node_slots.hpp"

namespace murv::revision {
namespace {

TEST(NodeId, BlockAndSlotArithmetic) {
  struct Case {
    NodeId id;
    std::uint32_t block;
    std::uint32_t slot;
  };
  const Case cases[] = {
      {0, 0, 0}, {511, 0, 511}, {512, 1, 0}, {513, 1, 1}, {3 * 512 + 7, 3, 7}, {0xFFFFFFFEu, 0x7FFFFF, 510},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(node_block_index(c.id), c.block) << c.id;
    EXPECT_EQ(node_slot(c.id), c.slot) << c.id;
    EXPECT_EQ(make_node_id(c.block, c.slot), c.id) << c.id;
  }
  EXPECT_FALSE(names_a_child(0));
  EXPECT_FALSE(names_a_child(kNoNode));
  EXPECT_TRUE(names_a_child(1));
}

TEST(Node, StoredLayoutIsLittleEndianAtFixedOffsets) {
  Node node;
  node.flags = 0x0111;
  node.mode = 0x0001;
  node.unused = 0xA1A2A3A4;
  node.child = 0x01020304;
  node.parent = 0x11121314;
  node.sibling = 0x21222324;
  node.name_offset = 0x31323334;
  node.name_length = 0x41424344;
  node.reserved = 0x51525354;
  node.name_hash = 0x6162636465666768ull;
  node.size = 0x7172737475767778ull;
  for (std::size_t i = 0; i < 32; ++i) node.address.hash[i] = static_cast<std::uint8_t>(0x80 + i);
  for (std::size_t i = 0; i < 16; ++i) node.address.context[i] = static_cast<std::uint8_t>(0xC0 + i);

  std::array<std::uint8_t, kNodeSize> bytes{};
  encode_node(node, bytes);
  const std::vector<std::pair<std::size_t, std::uint8_t>> expected_bytes = {
      {0, 0x11},  {1, 0x01},  {2, 0x01},  {4, 0xA4},  {7, 0xA1},  {8, 0x04},  {11, 0x01}, {12, 0x14},
      {16, 0x24}, {20, 0x34}, {24, 0x44}, {28, 0x54}, {32, 0x68}, {39, 0x61}, {40, 0x78}, {47, 0x71},
      {48, 0x80}, {79, 0x9F}, {80, 0xC0}, {95, 0xCF},
  };
  for (auto [offset, value] : expected_bytes) EXPECT_EQ(bytes[offset], value) << "byte " << offset;
  EXPECT_EQ(decode_node(bytes), node);
}

TEST(NodeFlags, TextForms) {
  struct Case {
    std::uint16_t bits;
    const char* text;
  };
  const Case cases[] = {
      {0x0000, "NodeFlags(0x0)"},
      {0x0001, "NodeFlags(File)"},
      {0x0030, "NodeFlags(Staged | StagedModify)"},
      {0x0C18, "NodeFlags(Dirty | Staged | StagedMerge | StagedMergeConflict)"},
      {0x0028, "NodeFlags(Dirty | DirtyModify)"},
      {0x8000, "NodeFlags(Discarded)"},
      // Action bit without Staged or Dirty: no name covers it.
      {0x0020, "NodeFlags(0x20)"},
      {0x0021, "NodeFlags(File | 0x20)"},
      {0x7FF0, "NodeFlags(Staged | StagedModify | StagedAdd | StagedDelete | StagedMove | StagedCopy | StagedMerge | "
               "StagedMergeConflict | StagedMergeResolved | StagedMergeMine | StagedMergeTheirs)"},
  };
  for (const Case& c : cases) EXPECT_EQ(node_flags_text(NodeFlags{c.bits}), c.text) << c.bits;
}

TEST(Node, TextFormListsEveryFieldInRecordOrder) {
  Node node;
  node.flags = 17;
  node.child = kNoNode;
  node.name_hash = 42;
  EXPECT_EQ(node_text(node),
            "Node { flags: 17, mode: 0, _unused: 0, child: 4294967295, parent: 0, sibling: 0, name_offset: 0, "
            "name_length: 0, reserved: 0, name_hash: 42, size: 0, address: "
            "0000000000000000000000000000000000000000000000000000000000000000-00000000000000000000000000000000 }");
}

TEST(NodeFlags, ClearingOnBehalfOfChildren) {
  struct Case {
    std::uint16_t before;
    bool clear_dirty;
    bool clear_staged;
    std::uint16_t after;
  };
  const Case cases[] = {
      {0x0018, true, true, 0x0000},
      {0x0018, true, false, 0x0010},  // a staged child keeps Staged
      {0x0038, true, false, 0x0030},  // a staged modify keeps its action bit
      {0x0028, true, false, 0x0000},  // Dirty and its action go together without Staged
      {0x0038, false, true, 0x0028},  // Staged goes, the action stays for Dirty
      {0x0C10, false, true, 0x0000},
      {0x8011, false, true, 0x8001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flags_after_clearing(c.before, c.clear_dirty, c.clear_staged), c.after) << c.before;
  }
  EXPECT_TRUE(may_clear_staged_of(0x0010));
  EXPECT_TRUE(may_clear_staged_of(0x0011));
  EXPECT_FALSE(may_clear_staged_of(0x0030));
  EXPECT_FALSE(may_clear_staged_of(0x0012));
}

class FreeSlotTest : public ::testing::Test {
 protected:
  std::array<Node, kNodeSlotsPerBlock> slots{};
  NodeSlotCounters counters;
};

TEST_F(FreeSlotTest, FreeingTheOnlySlotResetsTheBlock) {
  counters.slots_used = 1;
  slots[0].parent = 9;
  slots[0].size = 77;
  slots[0].address.hash[0] = 1;
  EXPECT_FALSE(free_node_slot(counters, slots, 3, 0).regained_room);
  EXPECT_EQ(counters, (NodeSlotCounters{kBlockFlagSlotFreed, 0, 0, 0}));
  // The freed record stays with its Discarded flag; parent and size are kept.
  EXPECT_EQ(slots[0].flags, NodeFlags::Discarded);
  EXPECT_EQ(slots[0].parent, 9u);
  EXPECT_EQ(slots[0].size, 77u);
  EXPECT_EQ(slots[0].address, storage::Address{});
}

TEST_F(FreeSlotTest, BlockZeroKeepsItsRoot) {
  counters.slots_used = 4;
  for (std::uint32_t slot = 1; slot < 4; ++slot) free_node_slot(counters, slots, 0, slot);
  EXPECT_EQ(counters.slots_used, 1u);
  EXPECT_EQ(counters.free_count, 0u);
  EXPECT_EQ(counters.free_head, 0u);
}

TEST_F(FreeSlotTest, FreeListChainsNewestFirst) {
  counters.slots_used = 20;
  slots[7].mode = 0x1ED;
  slots[7].flags = NodeFlags::File | NodeFlags::Dirty;
  free_node_slot(counters, slots, 2, 7);
  free_node_slot(counters, slots, 2, 9);
  EXPECT_EQ(counters.free_head, 9u);
  EXPECT_EQ(counters.free_count, 2u);
  EXPECT_EQ(slots[9].sibling, 7u);
  EXPECT_EQ(slots[7].sibling, kNoNode);
  EXPECT_EQ(slots[7].flags, NodeFlags::Discarded);
  EXPECT_EQ(slots[7].mode, 0x1ED);
}

TEST_F(FreeSlotTest, OnlyTheFirstFreeOfAFullBlockRegainsRoom) {
  counters.slots_used = kNodeSlotsPerBlock;
  EXPECT_TRUE(free_node_slot(counters, slots, 5, 100).regained_room);
  EXPECT_FALSE(free_node_slot(counters, slots, 5, 200).regained_room);
  EXPECT_EQ(counters.free_count, 2u);
  EXPECT_EQ(counters.slots_used, kNodeSlotsPerBlock);
}

}  // namespace
}  // namespace murv::revision
