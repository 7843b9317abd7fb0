// Stored formats of the local immutable store: info file, bucket files and
// index records, checked against bytes built field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "murv-storage/src/local/immutable/bucket_file.hpp"
#include "murv-storage/src/local/immutable/bucket_search.hpp"
#include "murv-storage/src/local/immutable/bucket_tables.hpp"
#include "murv-storage/src/local/immutable/index_entry.hpp"
#include "murv-storage/src/local/immutable/store_info.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"

namespace murv::storage {
namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Address make_address(std::uint8_t h0, std::uint8_t h1, std::uint8_t tail = 0, std::uint8_t context = 0) {
  Address a;
  a.hash[0] = h0;
  a.hash[1] = h1;
  a.hash[31] = tail;
  a.context[15] = context;
  return a;
}

Partition make_partition(std::uint8_t last) {
  Partition p{};
  p[15] = last;
  return p;
}

ImmutableStoreEntry make_entry(Address address, Partition partition, std::uint32_t seed) {
  ImmutableStoreEntry e;
  e.address = address;
  e.partition = partition;
  e.data = ImmutableData{.flags = 0x100000 | seed,
                         .size_payload = 100 + seed,
                         .size_content = 0x1'0000'0000ULL + seed,
                         .pack_offset = 1000 * seed,
                         .pack_file = 1 + seed,
                         .last_access = 1'700'000'000ULL + seed};
  return e;
}

// The stored form of an entry, written field by field; `legacy` drops last_access.
void put_entry(std::vector<std::uint8_t>& out, const ImmutableStoreEntry& e, bool legacy = false) {
  out.insert(out.end(), e.address.hash.begin(), e.address.hash.end());
  out.insert(out.end(), e.address.context.begin(), e.address.context.end());
  out.insert(out.end(), e.partition.begin(), e.partition.end());
  put_le(out, e.data.flags, 4);
  put_le(out, e.data.size_payload, 4);
  put_le(out, e.data.size_content, 8);
  put_le(out, e.data.pack_offset, 4);
  put_le(out, e.data.pack_file, 4);
  if (!legacy) put_le(out, e.data.last_access, 8);
}

std::vector<std::uint8_t> header_bytes(std::uint32_t version, std::uint32_t count) {
  std::vector<std::uint8_t> out;
  put_le(out, version, 4);
  put_le(out, 0, 4);
  put_le(out, count, 4);
  put_le(out, 0, 4);
  return out;
}

TEST(ImmutableStoreInfo, EncodesTheTwelveBytes) {
  auto bytes = encode_store_info(ImmutableStoreInfo{});
  std::vector<std::uint8_t> expected = {0x49, 0x53, 0x5F, 0x49, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST(ImmutableStoreInfo, DecodesOrNamesTheFault) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::string message;
    std::uint32_t reserved;
  };
  std::vector<std::uint8_t> good = {0x49, 0x53, 0x5F, 0x49, 0, 0, 0, 0, 7, 0, 0, 0};
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0xAB);
  std::vector<std::uint8_t> shorter(good.begin(), good.begin() + 11);
  std::vector<std::uint8_t> zero_magic = good;
  std::memset(zero_magic.data(), 0, 4);
  std::vector<std::uint8_t> version1 = good;
  version1[4] = 1;
  const Case cases[] = {
      {good, true, "", 7},
      {longer, true, "", 7},
      {shorter, false, "Info file is 11 bytes, expected 12", 0},
      {zero_magic, false, "Info file has invalid magic 0x00000000, expected 0x495f5349", 0},
      {version1, false,
       "Info file has unsupported version 1, expected 0, please update your client to the latest version", 0},
  };
  for (const auto& c : cases) {
    auto info = decode_store_info(c.bytes);
    ASSERT_EQ(info.has_value(), c.ok) << c.message;
    if (c.ok) {
      EXPECT_EQ(info->reserved, c.reserved);
    } else {
      EXPECT_EQ(info.error().message, c.message);
    }
  }
}

TEST(BucketFile, ClassifiesHeaderAndLength) {
  using K = BucketShape::Kind;
  struct Case {
    const char* name;
    std::uint32_t version;
    std::uint32_t count;
    std::uint64_t file_size;
    K kind;
    std::string failure;
  };
  const Case cases[] = {
      {"exact header, no entries", 5, 0, 16, K::Empty, ""},
      {"v5 three entries", 5, 3, 316, K::Records, ""},
      {"v5 trailing bytes ignored", 5, 3, 320, K::Records, ""},
      {"v5 count below length", 5, 2, 316, K::Corrupt,
       "bad index file, unexpected count 2 when expecting 3 for index file P"},
      {"v5 count above length", 5, 3, 216, K::Corrupt,
       "bad index file, unexpected count 3 when expecting 2 for index file P"},
      {"header promising entries it lacks", 4, 3, 16, K::Corrupt,
       "bad index file, unexpected count 3 when expecting 0 for index file P"},
      {"version 0", 0, 0, 16, K::Corrupt, "invalid store version 0"},
      {"version 65535", 0xFFFF, 0, 16, K::Corrupt, "invalid store version 65535"},
      {"version 6 is newer", 6, 0, 16, K::Newer, ""},
      {"version 65534 is newer", 0xFFFE, 1, 116, K::Newer, ""},
      {"v1 padded records", 1, 20, 16 + 100 * 20, K::Records, ""},
      {"v1 packed records", 1, 20, 16 + 92 * 20, K::Records, ""},
      {"v1 one packed record", 1, 1, 16 + 92, K::Records, ""},
      {"v3 packed records", 3, 30, 16 + 92 * 30, K::Records, ""},
      {"v2 padded records", 2, 30, 16 + 96 * 30, K::Records, ""},
  };
  for (const auto& c : cases) {
    auto header = header_bytes(c.version, c.count);
    auto shape = classify_bucket(header, c.file_size, "P");
    EXPECT_EQ(shape.kind, c.kind) << c.name;
    EXPECT_EQ(shape.failure, c.failure) << c.name;
  }
  auto shape = classify_bucket(std::vector<std::uint8_t>(10, 5), 10, "P");
  EXPECT_EQ(shape.kind, K::Corrupt);
  EXPECT_EQ(shape.failure, "file size 10 smaller than header size 16");
}

TEST(BucketFile, DecodesCurrentEntriesByteForByte) {
  std::vector<ImmutableStoreEntry> entries = {make_entry(make_address(1, 9), make_partition(1), 1),
                                              make_entry(make_address(1, 2), make_partition(1), 2),
                                              make_entry(make_address(1, 5), make_partition(1), 3)};
  auto file = header_bytes(5, 3);
  put_le(file, 1, 4);
  put_le(file, 2, 4);
  put_le(file, 0, 4);
  for (const auto& e : entries) put_entry(file, e);
  ASSERT_EQ(file.size(), 316u);

  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 16),
            [] { auto h = bucket_header(5, 3); return std::vector<std::uint8_t>(h.begin(), h.end()); }());

  auto shape = classify_bucket(file, file.size(), "P");
  ASSERT_EQ(shape.kind, BucketShape::Kind::Records);
  std::vector<std::uint32_t> positions;
  std::vector<ImmutableStoreEntry> decoded;
  auto failure = decode_bucket_body(std::span(file).subspan(16), shape.version, shape.count, positions, decoded);
  ASSERT_FALSE(failure) << *failure;
  EXPECT_EQ(positions, (std::vector<std::uint32_t>{1, 2, 0}));
  ASSERT_EQ(decoded.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(decoded[i].address, entries[i].address);
    EXPECT_EQ(decoded[i].partition, entries[i].partition);
    EXPECT_EQ(decoded[i].data, entries[i].data);
  }
  EXPECT_FALSE(check_bucket_order(positions, decoded));
}

TEST(BucketFile, ConvertsLegacyEntriesWithoutAccessTime) {
  for (std::uint32_t version : {1u, 2u, 3u}) {
    for (bool padded : {false, true}) {
      std::vector<ImmutableStoreEntry> entries = {make_entry(make_address(3, 1), make_partition(2), 4),
                                                  make_entry(make_address(3, 7), make_partition(2), 5)};
      auto file = header_bytes(version, 2);
      put_le(file, 0, 4);
      put_le(file, 1, 4);
      for (const auto& e : entries) put_entry(file, e, true);
      if (padded) file.resize(16 + bucket_record_size(version) * 2, 0xEE);
      auto shape = classify_bucket(file, file.size(), "P");
      ASSERT_EQ(shape.kind, BucketShape::Kind::Records) << version << padded;
      std::vector<std::uint32_t> positions;
      std::vector<ImmutableStoreEntry> decoded;
      ASSERT_FALSE(decode_bucket_body(std::span(file).subspan(16), version, 2, positions, decoded));
      ASSERT_EQ(decoded.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        ImmutableData expected = entries[i].data;
        expected.last_access = 0;
        EXPECT_EQ(decoded[i].data, expected);
        EXPECT_EQ(decoded[i].address, entries[i].address);
      }
    }
  }
}

TEST(BucketFile, ShortBodiesNameThePartThatRanOut) {
  auto entry = make_entry(make_address(1, 1), make_partition(1), 1);
  struct Case {
    std::uint32_t version;
    std::size_t body_bytes;
    std::string failure;
  };
  const Case cases[] = {
      {5, 6, "read sorted index: failed to fill whole buffer"},
      {5, 8 + 100, "read entries: failed to fill whole buffer"},
      {3, 8 + 88, "read legacy entries: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> body;
    put_le(body, 0, 4);
    put_le(body, 1, 4);
    put_entry(body, entry, c.version < 4);
    put_entry(body, entry, c.version < 4);
    body.resize(c.body_bytes);
    std::vector<std::uint32_t> positions;
    std::vector<ImmutableStoreEntry> decoded;
    auto failure = decode_bucket_body(body, c.version, 2, positions, decoded);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, c.failure);
  }
}

TEST(BucketFile, RefusesPositionsThatCannotBeFollowed) {
  std::vector<ImmutableStoreEntry> entries = {make_entry(make_address(1, 1), make_partition(1), 1),
                                              make_entry(make_address(1, 2), make_partition(1), 2)};
  struct Case {
    std::vector<std::uint32_t> positions;
    std::string failure;
  };
  const Case cases[] = {
      {{0, 1}, ""},
      {{0, 7}, "sorted index element 1 names entry 7 of 2"},
      {{1, 1}, "sorted index names entry 1 twice"},
      {{1, 0}, "sorted index out of order at position 1"},
      {{0}, "sorted index holds 1 positions for 2 entries"},
  };
  for (const auto& c : cases) {
    auto failure = check_bucket_order(c.positions, entries);
    EXPECT_EQ(failure.value_or(""), c.failure);
  }
}

TEST(IndexEntry, GroupLevelsArePowersOfTwoUpTo256) {
  for (std::uint64_t level : {1, 2, 32, 64, 128, 256}) EXPECT_TRUE(is_valid_group_level(level));
  for (std::uint64_t level : {0, 3, 48, 512}) EXPECT_FALSE(is_valid_group_level(level));
}

TEST(IndexEntry, SearchAnswersTheBestMatchAndInsertPosition) {
  // Index order: hash first, then partition, then context.
  std::vector<ImmutableStoreEntry> entries = {
      make_entry(make_address(0, 0, 5, 2), make_partition(1), 0),  // h5 p1 c2
      make_entry(make_address(0, 0, 3, 0), make_partition(9), 1),  // h3 p9 c0
      make_entry(make_address(0, 0, 5, 1), make_partition(2), 2),  // h5 p2 c1
      make_entry(make_address(0, 0, 5, 9), make_partition(1), 3),  // h5 p1 c9
  };
  std::vector<std::uint32_t> positions = {1, 0, 3, 2};
  ASSERT_FALSE(check_bucket_order(positions, entries));
  struct Case {
    std::uint8_t hash;
    std::uint8_t partition;
    std::uint8_t context;
    SearchDepth depth;
    MatchKind kind;
    std::uint32_t found_entry;  // when kind != MatchKind::MatchNone
    std::size_t insert_at;
  };
  const Case cases[] = {
      {5, 1, 9, SearchDepth::Full, MatchKind::MatchFull, 3, 2},
      {5, 1, 2, SearchDepth::Full, MatchKind::MatchFull, 0, 1},
      {5, 1, 4, SearchDepth::Full, MatchKind::MatchPartition, 0, 2},
      {5, 7, 0, SearchDepth::Full, MatchKind::MatchHash, 3, 4},
      {4, 1, 0, SearchDepth::Full, MatchKind::MatchNone, 0, 1},
      {9, 0, 0, SearchDepth::Full, MatchKind::MatchNone, 0, 4},
      {5, 2, 5, SearchDepth::Partition, MatchKind::MatchPartition, 2, 4},
      {5, 2, 1, SearchDepth::Hash, MatchKind::MatchHash, 3, 3},
      {3, 9, 0, SearchDepth::Full, MatchKind::MatchFull, 1, 0},
  };
  BucketTables tables;
  for (const auto& e : entries) growvec_push(tables.records, e);
  for (std::uint32_t p : positions) growvec_push(tables.order, p);
  for (const auto& c : cases) {
    auto result = search(tables, make_partition(c.partition), make_address(0, 0, c.hash, c.context), c.depth);
    EXPECT_EQ(result.kind, c.kind) << int(c.hash) << "/" << int(c.partition) << "/" << int(c.context);
    // Entries are inserted only where a full search found no exact match.
    if (c.depth == SearchDepth::Full && c.kind != MatchKind::MatchFull) {
      EXPECT_EQ(result.insert_at, c.insert_at) << int(c.hash) << "/" << int(c.partition) << "/" << int(c.context);
    }
    if (c.kind != MatchKind::MatchNone) {
      auto hit = entries[positions[result.found]];
      EXPECT_GE(key_match(make_address(0, 0, c.hash, c.context), make_partition(c.partition), hit), c.kind);
      if (c.kind == MatchKind::MatchFull) {
        EXPECT_EQ(positions[result.found], c.found_entry);
      }
    }
  }
}

TEST(IndexEntry, PayloadFlagsFollowTheLocation) {
  // Payload bits from the source, record bits kept, local bit from the location.
  EXPECT_EQ(moved_payload_flags(0x20000A | FLAG_LOCAL_PAYLOAD, FLAG_STICKY | 0x80000 | 0x8, 7),
            0x20000Au | FLAG_STICKY | 0x80000 | FLAG_LOCAL_PAYLOAD);
  EXPECT_EQ(moved_payload_flags(0x8 | FLAG_LOCAL_PAYLOAD, FLAG_LOCAL_PAYLOAD, 0), 0x8u);
  // A location never carries the obliterated mark to another record.
  EXPECT_EQ(moved_payload_flags(FLAG_OBLITERATED | 0x8, FLAG_STICKY, 3), 0x8u | FLAG_STICKY | FLAG_LOCAL_PAYLOAD);
  EXPECT_TRUE(is_tombstone(tombstone_data()));
  EXPECT_FALSE(is_tombstone(ImmutableData{.flags = FLAG_OBLITERATED | FLAG_STICKY}));
  EXPECT_EQ(address_text(make_address(0xAB, 0, 0, 1)),
            "ab" + std::string(62, '0') + "-" + std::string(31, '0') + "1");
  EXPECT_EQ(std::string(match_kind_name(MatchKind::MatchPartition)), "MatchPartition");
}

}  // namespace
}  // namespace murv::storage

namespace murv::storage {
namespace {

TEST(StoreRules, GroupGrowthFollowsTheLargestChangedBucket) {
  struct Case {
    std::uint64_t level, largest, limit, grown;
  };
  const Case cases[] = {
      {1, 2001, 1000, 32},  {1, 1000, 1000, 1},   {1, 1001, 1000, 32},  {32, 1001, 1000, 64},
      {32, 1000, 1000, 32}, {64, 1001, 1000, 128}, {128, 1001, 1000, 256}, {256, 99999, 1000, 256},
      {1, 65000, 1000, 128}, {1, ~0ULL, 1000, 256},
  };
  for (const auto& c : cases) EXPECT_EQ(grown_level(c.level, c.largest, c.limit), c.grown) << c.level << " " << c.largest;
}

TEST(StoreRules, EvictionBudgetAndCutoff) {
  EXPECT_EQ(checked_percent(0, 80), 80u);
  EXPECT_EQ(checked_percent(100, 80), 80u);
  EXPECT_EQ(checked_percent(70, 80), 70u);
  // 70% of 1,048,576 over 256 groups of 32 buckets.
  EXPECT_EQ(eviction_bucket_budget(70, 1'048'576, 32), 70ULL * 1'048'576 / (32 * 25600));
  EXPECT_EQ(eviction_bucket_budget(70, 0, 1), 0u);
  EXPECT_EQ(eviction_bucket_budget(99, ~0ULL, 1), static_cast<std::uint64_t>((unsigned __int128)99 * ~0ULL / 25600));
  std::vector<std::uint64_t> access = {50, 10, 10, 40, 10, 30};
  EXPECT_EQ(eviction_cutoff(access, 1), 10u);
  EXPECT_EQ(eviction_cutoff(access, 3), 10u);
  EXPECT_EQ(eviction_cutoff(access, 4), 30u);
  EXPECT_EQ(eviction_cutoff(access, 6), 50u);
}

TEST(StoreRules, ResumePointIsExactlyEightBytes) {
  auto bytes = encode_resume_point(248);
  EXPECT_EQ(decode_resume_point(bytes), 248u);
  std::vector<std::uint8_t> seven(7, 0), nine(9, 0);
  EXPECT_FALSE(decode_resume_point(seven));
  EXPECT_FALSE(decode_resume_point(nine));
}

TEST(StoreRules, QuarantinedFilesAreNotBucketFiles) {
  std::string name = quarantine_name(0x0a, 1700000000, 0);
  EXPECT_EQ(name, "corrupt.index_0a.1700000000");
  EXPECT_FALSE(name.starts_with("index_"));
  EXPECT_TRUE(is_quarantine_name(name));
  EXPECT_EQ(quarantine_name(0xff, 5, 2), "corrupt.index_ff.5.2");
  EXPECT_FALSE(is_quarantine_name("index_0a"));
}

}  // namespace
}  // namespace murv::storage
