#include <gtest/gtest.h>

#include <cstring>

#include "murv-revision/src/state/node_block_format.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/node_marks.hpp"
#include "murv-revision/src/tree/node_paths.hpp"
#include "murv-revision/src/tree/node_read.hpp"
#include "revision_test_support.hpp"

namespace murv::revision {
namespace {

using namespace test;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  storage::store_le32(bytes.data() + at, value);
}
void put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  storage::store_le64(bytes.data() + at, value);
}
void put_hash(std::vector<std::uint8_t>& bytes, std::size_t at, const storage::Hash& hash) {
  std::memcpy(bytes.data() + at, hash.data(), hash.size());
}
void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

// A stored state of one node block given as bytes, with the records above it built field by field.
StateHash stored_state_of(CountingStore& store, std::span<const std::uint8_t> block, std::uint32_t state_version,
                          const storage::Hash& deprecated_table = {}) {
  const storage::Hash block_hash = store.put(block);
  std::vector<std::uint8_t> list(block_hash.begin(), block_hash.end());
  std::vector<std::uint8_t> tree(288, 0);
  put32(tree, 0, kTreeHeaderMagic);
  put32(tree, 4, 1);
  put32(tree, 12, 1);
  put32(tree, 20, kNoBlock);
  put_hash(tree, 64, store.put(list));
  put_hash(tree, 96, deprecated_table);
  std::vector<std::uint8_t> header(320, 0);
  put32(header, 0, kStateHeaderMagic);
  put32(header, 4, state_version);
  put_hash(header, 96, store.put(tree));
  return store.put(header);
}

std::vector<std::uint8_t> v2_block(const storage::Hash& names) {
  std::vector<std::uint8_t> block(kV2NodeBlockSize, 0);
  put32(block, 0, 0xF);
  put32(block, 4, 3);
  put32(block, 16, kNoBlock);
  put_hash(block, 32, names);
  auto slot = [](std::uint32_t s) { return 128 + 88 * s; };
  put32(block, slot(0) + 4, 1);            // root's child
  put32(block, slot(1) + 0, 0x10000 | 0x8000);  // Staged, Dirty
  put32(block, slot(1) + 4, 2);
  put32(block, slot(1) + 16, 0);
  put32(block, slot(1) + 20, 4);
  put64(block, slot(1) + 24, compute_name_hash("docs"));
  put32(block, slot(2) + 0, 0x1 | 0x10 | 0x20000);  // File, executable, Modify
  put32(block, slot(2) + 4, 77);                    // a file's child is dropped
  put32(block, slot(2) + 8, 1);
  put32(block, slot(2) + 16, 4);
  put32(block, slot(2) + 20, 6);
  put64(block, slot(2) + 24, compute_name_hash("readme"));
  put64(block, slot(2) + 32, 1234);
  block[slot(2) + 40] = 0xAB;
  return block;
}

TEST(OldBlockForms, V2BlockIsConvertedAndItsNamesReadFromItsNameTable) {
  auto store = CountingStore::create();
  const std::string names = "docsreadme";
  const storage::Hash names_hash = store->put(std::span(reinterpret_cast<const std::uint8_t*>(names.data()), names.size()));
  auto hash = stored_state_of(*store, v2_block(names_hash), 2);
  auto state = run(read_state_data(hash, store));
  ASSERT_TRUE(state) << error_text(state);
  auto file = run(read_node_at_path(*state, store, "DOCS/readme"));
  ASSERT_TRUE(file) << error_text(file);
  EXPECT_EQ(file->flags, NodeFlags::File | 0x20);
  EXPECT_EQ(file->mode, 1);
  EXPECT_EQ(file->child, 0u);
  EXPECT_EQ(file->size, 1234u);
  EXPECT_EQ(file->address.hash[0], 0xAB);
  auto dir = run(read_node(*state, store, 1));
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->flags, NodeFlags::Staged | NodeFlags::Dirty);
  auto path = run(node_path(*state, store, 2));
  ASSERT_TRUE(path) << error_text(path);
  EXPECT_EQ(*path, "docs/readme");
  auto block = run(load_node_block(*state, store, 0));
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)->counters().flags, kBlockFlagNamesAppended) << "only the names-appended bit survives a load";
  EXPECT_EQ((*block)->image->header.format_version, 1u);
}

// An inline-name block: 511 slots of 128 bytes; names inline or in the state-wide table.
std::vector<std::uint8_t> inline_block(std::uint64_t second_key) {
  std::vector<std::uint8_t> block(kInlineNameBlockSize, 0);
  put32(block, 4, 3);
  put32(block, 16, kNoBlock);
  auto slot = [](std::uint32_t s) { return 32 + 128 * s; };
  put32(block, slot(0) + 8, 1);
  put32(block, slot(1) + 8, 2);
  put_text(block, slot(1) + 20, "Inline");
  block[slot(1) + 63] = 6;
  block[slot(2) + 0] = NodeFlags::File | NodeFlags::ExternalNameDeprecated;
  put32(block, slot(2) + 12, 1);
  put64(block, slot(2) + 20, 12345);  // not in the table: the second key is tried
  put64(block, slot(2) + 64, second_key);
  put64(block, slot(2) + 72, 99);
  return block;
}

TEST(OldBlockForms, InlineNameBlockRebuildsItsNamesAndIsRewrittenByAFirstFormatState) {
  auto store = CountingStore::create();
  // The state-wide table: 100 entries on disk, read as the 3943-entry table.
  const std::uint64_t key = 3943;  // slot 0 of the padded table; slot 43 had it been left at 100
  std::vector<std::uint8_t> entries(100 * 16, 0);
  put64(entries, 0, key);
  put64(entries, 8, 0);
  std::vector<std::uint8_t> data(4, 0);
  put32(data, 0, 12);
  data.insert(data.end(), {'e', 'x', 't', 'e', 'r', 'n', 'a', 'l', '.', 't', 'x', 't'});
  std::vector<std::uint8_t> table_header(104, 0);
  put_hash(table_header, 16, store->put(entries));
  put_hash(table_header, 64, store->put(data));
  const storage::Hash table = store->put(table_header);

  auto hash = stored_state_of(*store, inline_block(key), 1, table);
  auto state = run(read_state_data(hash, store));
  ASSERT_TRUE(state) << error_text(state);
  EXPECT_TRUE((*state)->rehash_names);
  auto file = run(read_node_at_path(*state, store, "inline/EXTERNAL.txt"));
  ASSERT_TRUE(file) << error_text(file);
  EXPECT_EQ(file->size, 99u);
  EXPECT_TRUE(file->flags & NodeFlags::ExternalNameDeprecated);
  auto last = run(read_node(*state, store, 511));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->flags, 0);

  ASSERT_TRUE(run(set_node_dirty_flags(*state, store, 2, NodeFlags::DirtyModify, false)));
  auto rewritten = run(store_state(*state, store));
  ASSERT_TRUE(rewritten) << error_text(rewritten);
  auto again = run(read_state_data(*rewritten, store));
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->rehash_names);
  auto blocks = run(node_block_hashes(*again, store));
  ASSERT_TRUE(blocks);
  auto bytes = run(store->read_object(blocks->at(0), 1 << 20));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kNodeBlockSize) << "stored again in the current form";
  auto path = run(node_path(*again, store, 2));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "Inline/external.txt");

  // Without the table the node gets the empty name, without an error.
  auto bare = stored_state_of(*store, inline_block(key), 2);
  auto bare_state = run(read_state_data(bare, store));
  ASSERT_TRUE(bare_state);
  auto name = run(read_node_name(*bare_state, store, 2));
  ASSERT_TRUE(name) << error_text(name);
  EXPECT_EQ(*name, "");
}

TEST(OldBlockForms, UnreadableBlocksAreErrors) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  std::vector<std::uint8_t> newer(kNodeBlockSize, 0);
  put32(newer, 20, 2);
  std::vector<std::uint8_t> overlong = inline_block(0);
  overlong[32 + 128 + 63] = 44;
  std::vector<std::uint8_t> not_utf8 = inline_block(0);
  not_utf8[32 + 128 + 20] = 0xFF;
  std::vector<std::uint8_t> counters(kNodeBlockSize, 0);
  put32(counters, 4, 513);
  const Case cases[] = {
      {"newer format", newer, "please update your murv client: version 2"},
      {"inline name longer than its field", overlong, "inline node name length 44 exceeds 43"},
      {"inline name not UTF-8", not_utf8, "Invalid UTF-8 string"},
      {"slots beyond the block", counters, "slots_used 513"},
      {"another size", std::vector<std::uint8_t>(kNodeBlockSize - 1, 0), "unexpected size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = CountingStore::create();
    auto state = run(read_state_data(stored_state_of(*store, c.bytes, 2), store));
    ASSERT_TRUE(state);
    auto node = run(read_node(*state, store, 1));
    ASSERT_FALSE(node);
    EXPECT_NE(fmt::format("{:?}", node.error()).find(c.message), std::string::npos) << fmt::format("{:?}", node.error());
  }
}

}  // namespace
}  // namespace murv::revision
