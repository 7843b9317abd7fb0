#include "murv-base/src/allocator/growvec/kind_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "murv-error-set/src/sets/error_set.hpp"

namespace murv::base {
namespace {

using error_set::InternalError;

std::array<std::uint8_t, 16> qualifier_of(std::uint8_t n) {
  std::array<std::uint8_t, 16> q{};
  q[0] = n;
  return q;
}

// Key bytes 0-1 choose the run, byte 2 is the kind, byte 3 tells records apart.
MutableRecord record(std::uint8_t b0, std::uint8_t b1, std::uint8_t kind, std::uint8_t id, std::uint8_t qualifier) {
  MutableRecord r{};
  r.key[0] = b0;
  r.key[1] = b1;
  r.key[2] = kind;
  r.key[3] = id;
  r.qualifier = qualifier_of(qualifier);
  r.value[0] = id;
  r.value[31] = 0xEE;
  return r;
}

MutableTable table_of(const std::vector<MutableRecord>& records) {
  MutableTable table;
  for (const MutableRecord& r : records) {
    MutableSearch s = growvec_search(table, r.key, r.qualifier);
    sorted_table_add(table, s.position, r);
  }
  return table;
}

// Ids of the listed entries, in the order they were sent.
std::vector<std::uint8_t> listed(const MutableTable& table, std::uint8_t kind, std::uint8_t filter) {
  std::vector<std::uint8_t> ids;
  auto sent = list_kind<InternalError>(table, kind, qualifier_of(filter), [&](const ListedEntry& entry) {
    EXPECT_EQ(entry[2], kind);
    EXPECT_EQ(entry[32], entry[3]);  // value follows the key
    EXPECT_EQ(entry[63], 0xEE);
    ids.push_back(entry[3]);
    return true;
  });
  EXPECT_TRUE(sent.has_value());
  return ids;
}

TEST(KindListing, FindsTheKindInEveryRunWhereTheWholeKeyOrderHidesIt) {
  // Sorted by the whole key, kind 1 records are split by runs of other kinds:
  // a search on the kind byte alone over the whole table would miss some.
  std::vector<MutableRecord> records = {
      record(0, 0, 1, 1, 0), record(0, 0, 2, 2, 0), record(0, 1, 0, 3, 0), record(0, 1, 1, 4, 0),
      record(0, 1, 1, 5, 1), record(0, 2, 3, 6, 0), record(1, 0, 1, 7, 0), record(1, 0, 5, 8, 0),
      record(1, 9, 0, 9, 0), record(1, 9, 0, 10, 0), record(1, 9, 1, 11, 2)};
  MutableTable table = table_of(records);
  std::vector<std::uint8_t> ids = listed(table, 1, 0);
  EXPECT_EQ(std::set<std::uint8_t>(ids.begin(), ids.end()), (std::set<std::uint8_t>{1, 4, 5, 7, 11}));
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_TRUE(listed(table, 4, 0).empty());
  // Run 1/9 holds ids 9, 10 (kind 0) and 11: the search hits id 10, then walks left.
  EXPECT_EQ(listed(table, 0, 0), (std::vector<std::uint8_t>{3, 10, 9}));
}

TEST(KindListing, FilterSendsOnlyItsQualifierButKeepsWalking) {
  std::vector<MutableRecord> records;
  for (std::uint8_t id = 0; id < 30; ++id) records.push_back(record(0, 0, 1, id, id % 3));
  MutableTable table = table_of(records);
  std::vector<std::uint8_t> ids = listed(table, 1, 2);
  std::sort(ids.begin(), ids.end());
  std::vector<std::uint8_t> expected;
  for (std::uint8_t id = 2; id < 30; id += 3) expected.push_back(id);
  EXPECT_EQ(ids, expected);
}

TEST(KindListing, RunsComeInKeyOrderAndEachStartsAtTheSearchHit) {
  std::vector<MutableRecord> records;
  for (std::uint8_t id = 0; id < 7; ++id) records.push_back(record(0, 5, 1, id, 0));
  for (std::uint8_t id = 10; id < 13; ++id) records.push_back(record(0, 3, 1, id, 0));
  MutableTable table = table_of(records);
  // Run 0/3 holds ids 10-12 at positions 0-2: the search hits position 1.
  // Run 0/5 holds ids 0-6 at positions 3-9: the search hits position 6 (id 3).
  EXPECT_EQ(listed(table, 1, 0), (std::vector<std::uint8_t>{11, 10, 12, 3, 2, 1, 0, 4, 5, 6}));
}

TEST(KindListing, StepReportsWhetherTheKindMatched) {
  MutableTable table = table_of({record(0, 0, 1, 1, 7), record(0, 0, 2, 2, 0)});
  int sends = 0;
  auto count = [&](const ListedEntry&) {
    ++sends;
    return true;
  };
  struct Case {
    std::size_t position;
    std::uint8_t filter;
    KindStep step;
    int sends;
  };
  const Case cases[] = {
      {0, 0, KindStep::kind_matched, 1},
      {0, 7, KindStep::kind_matched, 1},
      {0, 8, KindStep::kind_matched, 0},  // filtered out, still a match
      {1, 0, KindStep::kind_differs, 0},
  };
  for (const Case& c : cases) {
    sends = 0;
    auto step = list_kind_step<InternalError>(table, c.position, 1, qualifier_of(c.filter), count);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(*step, c.step) << c.position << "/" << int(c.filter);
    EXPECT_EQ(sends, c.sends) << c.position << "/" << int(c.filter);
  }
}

TEST(KindListing, ClosedReceiverFailsWithAnInternalError) {
  MutableTable table = table_of({record(0, 0, 1, 1, 0), record(0, 0, 1, 2, 0)});
  int sends = 0;
  auto result = list_kind<InternalError>(table, 1, qualifier_of(0), [&](const ListedEntry&) {
    ++sends;
    return false;
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_internal());
  std::string message;
  result.error().write_message(message);
  EXPECT_EQ(message, "Failed to send mutable store entry while listing");
  EXPECT_EQ(sends, 1);  // the listing stops at the first failed send
}

TEST(KindListing, MatchesAFullScanOnRandomTables) {
  std::mt19937 random(5);
  std::vector<MutableRecord> records;
  for (int i = 0; i < 2000; ++i) {
    MutableRecord r = record(static_cast<std::uint8_t>(random() % 2), static_cast<std::uint8_t>(random() % 8),
                             static_cast<std::uint8_t>(random() % 4), 0, static_cast<std::uint8_t>(random() % 2));
    r.key[4] = static_cast<std::uint8_t>(i);
    r.key[5] = static_cast<std::uint8_t>(i >> 8);
    records.push_back(r);
  }
  MutableTable table = table_of(records);
  for (std::uint8_t kind = 0; kind < 5; ++kind) {
    std::multiset<std::vector<std::uint8_t>> sent;
    auto result = list_kind<InternalError>(table, kind, qualifier_of(1), [&](const ListedEntry& entry) {
      sent.insert(std::vector<std::uint8_t>(entry.begin(), entry.end()));
      return true;
    });
    ASSERT_TRUE(result.has_value());
    std::multiset<std::vector<std::uint8_t>> expected;
    for (const MutableRecord& r : records) {
      if (r.key[2] != kind || r.qualifier != qualifier_of(1)) continue;
      std::vector<std::uint8_t> entry(r.key.begin(), r.key.end());
      entry.insert(entry.end(), r.value.begin(), r.value.end());
      expected.insert(entry);
    }
    EXPECT_EQ(sent, expected) << int(kind);
  }
}

}  // namespace
}  // namespace murv::base
