#include "murv-base/src/allocator/growvec/sorted_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace murv::base {
namespace {

std::array<std::uint8_t, 32> key_of(std::uint32_t n) {
  std::array<std::uint8_t, 32> key{};
  key[0] = static_cast<std::uint8_t>(n >> 24);
  key[1] = static_cast<std::uint8_t>(n >> 16);
  key[2] = static_cast<std::uint8_t>(n >> 8);
  key[3] = static_cast<std::uint8_t>(n);
  key[31] = 0x5A;
  return key;
}

std::array<std::uint8_t, 16> qualifier_of(std::uint8_t n) {
  std::array<std::uint8_t, 16> q{};
  q[15] = n;
  return q;
}

MutableRecord mutable_record(std::uint32_t key, std::uint8_t qualifier, std::uint8_t value) {
  MutableRecord r{};
  r.key = key_of(key);
  r.qualifier = qualifier_of(qualifier);
  r.value.fill(value);
  return r;
}

// What a store does: search, then update in place or add at the insertion point.
void store(MutableTable& table, const MutableRecord& record) {
  MutableSearch found = growvec_search(table, record.key, record.qualifier);
  if (found.found) {
    sorted_table_at_mut(table, found.position).value = record.value;
  } else {
    sorted_table_add(table, found.position, record);
  }
}

std::vector<MutableRecord> in_key_order(const MutableTable& table) {
  std::vector<MutableRecord> out;
  for (std::size_t k = 0; k < growvec_len(table.order); ++k) out.push_back(sorted_table_at(table, k));
  return out;
}

bool same_key(const MutableRecord& a, const MutableRecord& b) { return compare_mutable_records(a, b) == 0; }

TEST(SortedTableSearch, EmptyTableFindsNothing) {
  MutableTable mutable_table;
  MutableSearch m = growvec_search(mutable_table, key_of(1), qualifier_of(0));
  EXPECT_FALSE(m.found);
  EXPECT_EQ(m.position, 0u);
  EXPECT_EQ(m.value, (std::array<std::uint8_t, 32>{}));

  IndexTable index_table;
  std::array<std::uint8_t, 16> zero16{};
  for (auto mode : {IndexSearchMode::hash, IndexSearchMode::hash_qualifier, IndexSearchMode::hash_qualifier_context}) {
    IndexSearch s = growvec_search(index_table, key_of(1), zero16, zero16, mode);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(s.insertion_point, 0u);
  }
}

TEST(SortedTableMutable, RandomInsertionsKeepKeyOrderOverManyChunks) {
  std::mt19937 random(11);
  MutableTable table;
  std::vector<MutableRecord> model;
  for (int i = 0; i < 3000; ++i) {
    auto record = mutable_record(std::uniform_int_distribution<std::uint32_t>(0, 2000)(random),
                                 static_cast<std::uint8_t>(random() % 3), static_cast<std::uint8_t>(i));
    store(table, record);
    auto same = std::find_if(model.begin(), model.end(), [&](const auto& m) { return same_key(m, record); });
    if (same != model.end()) {
      same->value = record.value;
    } else {
      model.push_back(record);
    }
  }
  std::sort(model.begin(), model.end(), [](const auto& a, const auto& b) { return compare_mutable_records(a, b) < 0; });
  ASSERT_EQ(growvec_len(table.records), model.size());
  ASSERT_EQ(growvec_len(table.order), model.size());
  std::vector<MutableRecord> listed = in_key_order(table);
  for (std::size_t k = 0; k < model.size(); ++k) {
    ASSERT_TRUE(same_key(listed[k], model[k])) << k;
    ASSERT_EQ(listed[k].value, model[k].value) << k;
    MutableSearch found = growvec_search(table, model[k].key, model[k].qualifier);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.position, k);
    EXPECT_EQ(found.value, model[k].value);
  }
  // Records stay in arrival order; only the numbers in `order` were moved.
  std::vector<std::uint32_t> numbers = growvec_to_vec(table.order);
  std::sort(numbers.begin(), numbers.end());
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i);
}

TEST(SortedTableMutable, MissingKeysReportWhereTheyBelong) {
  MutableTable table;
  for (std::uint32_t k : {10u, 20u, 30u}) store(table, mutable_record(k, 1, 1));
  struct Case {
    std::uint32_t key;
    std::uint8_t qualifier;
    std::size_t insertion_point;
  };
  const Case cases[] = {
      {5, 1, 0},   // below every record
      {10, 0, 0},  // same key, smaller qualifier
      {10, 2, 1},  // same key, larger qualifier
      {25, 1, 2},
      {35, 1, 3},  // above every record: the length
  };
  for (const Case& c : cases) {
    MutableSearch s = growvec_search(table, key_of(c.key), qualifier_of(c.qualifier));
    EXPECT_FALSE(s.found) << c.key;
    EXPECT_EQ(s.position, c.insertion_point) << c.key;
    EXPECT_EQ(s.value, (std::array<std::uint8_t, 32>{})) << c.key;
  }
}

TEST(SortedTableMutable, DescendingKeysAlwaysInsertAtTheFront) {
  MutableTable table;
  for (std::uint32_t k = 100; k > 0; --k) {
    MutableSearch s = growvec_search(table, key_of(k), qualifier_of(0));
    ASSERT_EQ(s.position, 0u);
    sorted_table_add(table, s.position, mutable_record(k, 0, 0));
  }
  std::vector<std::uint32_t> order = growvec_to_vec(table.order);
  for (std::uint32_t k = 0; k < 100; ++k) EXPECT_EQ(order[k], 99 - k);
}

TEST(SortedTableMutable, KeyBytesCompareUnsigned) {
  MutableTable table;
  MutableRecord high{};
  high.key[0] = 0x80;
  MutableRecord low{};
  low.key[0] = 0x7F;
  store(table, high);
  store(table, low);
  EXPECT_EQ(sorted_table_at(table, 0).key[0], 0x7F);
  EXPECT_EQ(sorted_table_at(table, 1).key[0], 0x80);
}

TEST(SortedTableMutable, BuildRecordOrderSortsSmallAndLargeTables) {
  for (std::size_t n : {0, 1, 2, 20, 21, 500}) {
    std::mt19937 random(static_cast<unsigned>(n));
    GrowVec<MutableRecord, 8> records;
    for (std::size_t i = 0; i < n; ++i) {
      growvec_push(records, mutable_record(std::uniform_int_distribution<std::uint32_t>(0, 50)(random),
                                           static_cast<std::uint8_t>(random() % 2), 0));
    }
    OrderTable32 order = build_record_order(records);
    ASSERT_EQ(growvec_len(order), n);
    std::vector<std::uint32_t> numbers = growvec_to_vec(order);
    for (std::size_t k = 1; k < n; ++k) {
      EXPECT_LE(compare_mutable_records(growvec_get(records, numbers[k - 1]), growvec_get(records, numbers[k])), 0)
          << n << " at " << k;
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(numbers[i], i) << n;
  }
}

// Index entries in key order, added in a scrambled order so that `order` is
// not the identity. Key parts are small numbers in the last byte of each part.
IndexEntry index_entry(std::uint8_t hash, std::uint8_t qualifier, std::uint8_t context) {
  IndexEntry e{};
  e.hash[31] = hash;
  e.qualifier[15] = qualifier;
  e.context[15] = context;
  e.data[0] = static_cast<std::uint8_t>(hash * 100 + qualifier * 10 + context);
  return e;
}

IndexTable index_fixture() {
  // Key order positions:
  //   0: 1 1 1   1: 2 1 1   2: 2 1 3   3: 2 2 1   4: 2 2 2   5: 3 1 1   6: 4 1 1
  const IndexEntry entries[] = {index_entry(4, 1, 1), index_entry(2, 2, 1), index_entry(1, 1, 1),
                                index_entry(2, 1, 3), index_entry(3, 1, 1), index_entry(2, 2, 2),
                                index_entry(2, 1, 1)};
  IndexTable table;
  for (const IndexEntry& e : entries) {
    IndexSearch s = growvec_search(table, e.hash, e.qualifier, e.context, IndexSearchMode::hash_qualifier_context);
    EXPECT_NE(s.status, 3);
    sorted_table_add(table, s.insertion_point, e);
  }
  return table;
}

TEST(SortedTableIndex, ModesReportStatusPositionAndInsertionPoint) {
  IndexTable table = index_fixture();
  struct Case {
    const char* name;
    IndexSearchMode mode;
    std::uint8_t hash, qualifier, context;
    std::uint8_t status;
    std::size_t position, insertion_point;
  };
  const Case cases[] = {
      {"exact", IndexSearchMode::hash_qualifier_context, 2, 2, 2, 3, 4, 4},
      {"hash and qualifier, context missing: probe 3 remembered", IndexSearchMode::hash_qualifier_context, 2, 2, 3, 2,
       3, 5},
      {"first hash match replaced by first hash+qualifier match", IndexSearchMode::hash_qualifier_context, 2, 1, 2, 2,
       1, 2},
      {"hash only matches", IndexSearchMode::hash_qualifier_context, 2, 3, 1, 1, 3, 5},
      {"nothing below", IndexSearchMode::hash_qualifier_context, 0, 1, 1, 0, 0, 0},
      {"nothing above", IndexSearchMode::hash_qualifier_context, 5, 1, 1, 0, 0, 7},
      {"mode 2 stops at the first probe matching both", IndexSearchMode::hash_qualifier, 2, 1, 9, 2, 1, 0},
      {"mode 2 falls back to the first hash match", IndexSearchMode::hash_qualifier, 2, 3, 1, 1, 3, 5},
      {"mode 2 nothing", IndexSearchMode::hash_qualifier, 9, 1, 1, 0, 0, 7},
      {"mode 1 stops at the first hash match", IndexSearchMode::hash, 2, 9, 9, 1, 3, 0},
      {"mode 1 nothing", IndexSearchMode::hash, 0, 1, 1, 0, 0, 0},
      {"any other mode acts as 3", static_cast<IndexSearchMode>(7), 2, 2, 2, 3, 4, 4},
  };
  for (const Case& c : cases) {
    IndexEntry probe = index_entry(c.hash, c.qualifier, c.context);
    IndexSearch s = growvec_search(table, probe.hash, probe.qualifier, probe.context, c.mode);
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.position, c.position) << c.name;
    EXPECT_EQ(s.insertion_point, c.insertion_point) << c.name;
  }
}

TEST(SortedTableIndex, InsertionKeepsEntriesInHashQualifierContextOrder) {
  IndexTable table = index_fixture();
  // data[0] = hash * 100 + qualifier * 10 + context, cut to a byte.
  const std::uint8_t expected[] = {111, 211, 213, 221, 222, 311 - 256, 411 - 256};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(sorted_table_at(table, k).data[0], expected[k]) << k;
}

TEST(SortedTableIndex, RetainRebuildsRecordsInKeyOrder) {
  IndexTable table = index_fixture();
  sorted_table_retain(table, [](const IndexEntry& e) { return e.hash[31] != 2; });
  EXPECT_EQ(growvec_to_vec(table.order), (std::vector<std::uint32_t>{0, 1, 2}));
  ASSERT_EQ(growvec_len(table.records), 3u);
  EXPECT_EQ(growvec_get(table.records, 0).hash[31], 1);
  EXPECT_EQ(growvec_get(table.records, 1).hash[31], 3);
  EXPECT_EQ(growvec_get(table.records, 2).hash[31], 4);
  IndexSearch s = growvec_search(table, index_entry(3, 1, 1).hash, index_entry(3, 1, 1).qualifier,
                                 index_entry(3, 1, 1).context, IndexSearchMode::hash_qualifier_context);
  EXPECT_EQ(s.status, 3);
  EXPECT_EQ(s.position, 1u);
}

// A store's own entry type in the stored layout, with named fields after the key.
struct StoreEntry {
  std::array<std::uint8_t, 32> hash;
  std::array<std::uint8_t, 16> context;
  std::array<std::uint8_t, 16> qualifier;
  std::uint32_t flags;
  std::uint32_t size;
  std::uint64_t offset;
  std::uint64_t pack;
  std::uint64_t last_access;
};

TEST(SortedTableIndex, WorksOnAStoreDefinedEntryType) {
  SortedTable<StoreEntry, 32, 256> table;
  for (std::uint32_t i = 0; i < 100; ++i) {
    StoreEntry e{};
    e.hash = key_of(i * 7 % 100);
    e.offset = i;
    IndexSearch s = growvec_search(table, e.hash, e.qualifier, e.context, IndexSearchMode::hash_qualifier_context);
    ASSERT_EQ(s.status, 0);
    sorted_table_add(table, s.insertion_point, e);
  }
  for (std::uint32_t k = 0; k < 100; ++k) {
    StoreEntry probe{};
    probe.hash = key_of(k);
    IndexSearch s =
        growvec_search(table, probe.hash, probe.qualifier, probe.context, IndexSearchMode::hash_qualifier_context);
    ASSERT_EQ(s.status, 3);
    EXPECT_EQ(s.position, k);
    EXPECT_EQ(sorted_table_at(table, k).offset * 7 % 100, k);
  }
}

}  // namespace
}  // namespace murv::base
