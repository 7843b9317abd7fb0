// Changes that store operations make to one bucket's tables.
#include <gtest/gtest.h>

#include <vector>

#include "murv-storage/src/local/immutable/bucket_file.hpp"
#include "murv-storage/src/local/immutable/bucket_tables.hpp"

namespace murv::storage {
namespace {

Address addr(std::uint8_t hash_tail, std::uint8_t context = 0, std::uint8_t byte1 = 0) {
  Address a;
  a.hash[0] = 7;
  a.hash[1] = byte1;
  a.hash[31] = hash_tail;
  a.context[15] = context;
  return a;
}

Partition part(std::uint8_t last) {
  Partition p{};
  p[15] = last;
  return p;
}

ImmutableData located(std::uint32_t pack_file, std::uint32_t offset, std::uint32_t flags = 0) {
  return ImmutableData{.flags = flags | (pack_file ? FLAG_LOCAL_PAYLOAD : 0),
                       .size_payload = 10,
                       .size_content = 10,
                       .pack_offset = offset,
                       .pack_file = pack_file,
                       .last_access = 100};
}

const ImmutableData* find(const BucketTables& t, const Partition& p, const Address& a) {
  BucketSearch s = search(t, p, a, SearchDepth::Full);
  return s.kind == MatchKind::MatchFull ? &entry_at(t, s.found).data : nullptr;
}

void expect_ordered(const BucketTables& t) {
  auto entries = growvec_to_vec(t.records);
  auto positions = growvec_to_vec(t.order);
  auto failure = check_bucket_order(positions, entries);
  EXPECT_FALSE(failure) << *failure;
}

PutRequest request(const Partition& p, const Address& a, bool payload, bool force = false, std::uint32_t flags = 0) {
  return PutRequest{.partition = p,
                    .address = a,
                    .flags = flags,
                    .size_payload = 10,
                    .size_content = 10,
                    .has_payload = payload,
                    .force = force};
}

TEST(BucketTables, PutDecidesFromWhatTheBucketHolds) {
  BucketTables t = tables_from_entries(std::vector<ImmutableStoreEntry>{
      {addr(1), part(1), located(1, 0, 0x8)},     // payload held, zstd
      {addr(2), part(1), located(0, 0)},          // known without payload
      {addr(3), part(1), tombstone_data()},       // obliterated
  });
  using K = PutPlan::Kind;
  struct Case {
    const char* name;
    PutRequest req;
    K kind;
  };
  PutRequest other_size = request(part(1), addr(1, 0), true);
  other_size.size_content = 11;
  const Case cases[] = {
      {"new hash", request(part(1), addr(9), true), K::WritePayload},
      {"new hash without payload", request(part(1), addr(9), false), K::RecordOnly},
      {"same address, payload held", request(part(1), addr(1), true), K::Complete},
      {"same address, forced", request(part(1), addr(1), true, true), K::WritePayload},
      {"other partition shares", request(part(2), addr(1), true, false, 0x2 | FLAG_STICKY), K::SharePayload},
      {"other context shares", request(part(1), addr(1, 5), true), K::SharePayload},
      {"same address, no payload held", request(part(1), addr(2), true), K::WritePayload},
      {"header only over known", request(part(1), addr(2), false), K::Complete},
      {"content size differs", other_size, K::Collision},
      {"payload over tombstone", request(part(1), addr(3), true), K::WritePayload},
      {"header only over tombstone", request(part(1), addr(3), false), K::Complete},
  };
  for (const auto& c : cases) {
    BucketTables copy = tables_from_entries(growvec_to_vec(t.records));
    PutPlan plan = plan_put(copy, c.req);
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    if (plan.kind == K::SharePayload) {
      EXPECT_EQ(plan.record.pack_file, 1u) << c.name;
      // Payload bits from the held record, record bits from the request,
      // and the mark of a local payload.
      EXPECT_EQ(plan.record.flags, 0x8u | (c.req.flags & RECORD_FLAG_MASK) | FLAG_LOCAL_PAYLOAD) << c.name;
    }
  }
}

TEST(BucketTables, StickyRequestUpdatesRecordBitsButNeverATombstone) {
  BucketTables t = tables_from_entries(std::vector<ImmutableStoreEntry>{
      {addr(1), part(1), located(1, 0, 0x8)},
      {addr(3), part(1), tombstone_data()},
  });
  PutPlan plan = plan_put(t, request(part(1), addr(1), true, false, FLAG_STICKY));
  EXPECT_EQ(plan.kind, PutPlan::Kind::Complete);
  EXPECT_TRUE(plan.changed);
  EXPECT_EQ(find(t, part(1), addr(1))->flags, 0x8u | FLAG_STICKY);
  plan = plan_put(t, request(part(1), addr(3), false, false, FLAG_STICKY));
  EXPECT_FALSE(plan.changed);
  EXPECT_TRUE(is_tombstone(*find(t, part(1), addr(3))));
}

TEST(BucketTables, NewLocationSpreadsToLiveNeighboursOnly) {
  BucketTables t = tables_from_entries(std::vector<ImmutableStoreEntry>{
      {addr(1), part(1), located(0, 0, FLAG_STICKY)},  // live, no payload yet
      {addr(1), part(2), tombstone_data()},            // obliterated in partition 2
      {addr(1), part(3), located(0, 0)},
      {addr(2), part(1), located(0, 0)},                // other hash
  });
  PutRequest req = request(part(4), addr(1), true);
  PutPlan plan = plan_put(t, req);
  ASSERT_EQ(plan.kind, PutPlan::Kind::WritePayload);
  ImmutableData record = plan.record;
  record.pack_file = 5;
  record.pack_offset = 40;
  record.flags |= FLAG_LOCAL_PAYLOAD | 0x8;
  record_put(t, req, plan, record);
  expect_ordered(t);
  EXPECT_EQ(find(t, part(4), addr(1))->pack_file, 5u);
  const ImmutableData* p1 = find(t, part(1), addr(1));
  EXPECT_EQ(p1->pack_file, 5u);
  EXPECT_EQ(p1->pack_offset, 40u);
  EXPECT_EQ(p1->flags, 0x8u | FLAG_STICKY | FLAG_LOCAL_PAYLOAD);
  EXPECT_EQ(find(t, part(3), addr(1))->pack_file, 5u);
  EXPECT_TRUE(is_tombstone(*find(t, part(2), addr(1)))) << "spreading revived an obliterated record";
  EXPECT_EQ(find(t, part(1), addr(2))->pack_file, 0u);
}

TEST(BucketTables, CopyPointsANewKeyAtTheSourcePayload) {
  BucketTables t = tables_from_entries(std::vector<ImmutableStoreEntry>{
      {addr(1, 1), part(1), located(0, 0)},        // same hash, no payload
      {addr(1, 2), part(1), located(3, 30, 0x8)},  // same hash, payload
      {addr(2, 1), part(1), tombstone_data()},
      {addr(4, 1), part(2), tombstone_data()},
  });
  // Zero context: any context of partition 1, preferring a held payload.
  EXPECT_EQ(copy_record(t, part(1), addr(1, 0), part(2), addr(1, 9).context, false, 500), CopyOutcome::Changed);
  const ImmutableData* copied = find(t, part(2), addr(1, 9));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->pack_file, 3u);
  EXPECT_EQ(copied->pack_offset, 30u);
  EXPECT_EQ(copied->flags, 0x8u | FLAG_LOCAL_PAYLOAD);
  EXPECT_EQ(copied->last_access, 500u);
  // Repeating it changes nothing, not even the access time.
  EXPECT_EQ(copy_record(t, part(1), addr(1, 0), part(2), addr(1, 9).context, false, 900), CopyOutcome::Unchanged);
  EXPECT_EQ(find(t, part(2), addr(1, 9))->last_access, 500u);
  // Sticky is added on request and kept otherwise.
  EXPECT_EQ(copy_record(t, part(1), addr(1, 2), part(2), addr(1, 9).context, true, 901), CopyOutcome::Changed);
  EXPECT_NE(find(t, part(2), addr(1, 9))->flags & FLAG_STICKY, 0u);
  EXPECT_EQ(copy_record(t, part(1), addr(1, 2), part(2), addr(1, 9).context, false, 902), CopyOutcome::Unchanged);
  // Obliterated or missing sources are refused; a copy revives a tombstoned target.
  EXPECT_EQ(copy_record(t, part(1), addr(2, 1), part(3), addr(2, 1).context, false, 1), CopyOutcome::SourceMissing);
  EXPECT_EQ(copy_record(t, part(9), addr(1, 2), part(3), addr(1, 2).context, false, 1), CopyOutcome::SourceMissing);
  // A source without payload gives a target without the local bit.
  EXPECT_EQ(copy_record(t, part(1), addr(1, 1), part(5), addr(1, 1).context, false, 1), CopyOutcome::Changed);
  EXPECT_EQ(find(t, part(5), addr(1, 1))->flags & FLAG_LOCAL_PAYLOAD, 0u);
  expect_ordered(t);
}

TEST(BucketTables, LiveReferencesSkipTombstones) {
  BucketTables t = tables_from_entries(std::vector<ImmutableStoreEntry>{
      {addr(1), part(1), located(1, 0)},
      {addr(1), part(2), tombstone_data()},
      {addr(1), part(3), located(1, 0)},
      {addr(2), part(1), located(1, 10)},
  });
  auto pos = [&](std::uint8_t hash, std::uint8_t p) { return search(t, part(p), addr(hash), SearchDepth::Full).found; };
  EXPECT_TRUE(has_live_reference(t, pos(1, 1)));
  entry_at_mut(t, pos(1, 3)).data = tombstone_data();
  EXPECT_FALSE(has_live_reference(t, pos(1, 1)));
  EXPECT_FALSE(has_live_reference(t, pos(2, 1)));
}

TEST(BucketTables, SplitSpreadsEntriesByTheSecondHashByte) {
  std::vector<ImmutableStoreEntry> entries;
  for (int i = 0; i < 256; ++i) {
    entries.push_back({addr(static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i)), part(1),
                       located(1, static_cast<std::uint32_t>(i))});
  }
  BucketTables old = tables_from_entries(entries);
  auto by_level = [](std::uint64_t level, std::uint8_t byte1) -> std::uint32_t {
    return level < 2 ? 0 : byte1 / static_cast<std::uint32_t>(256 / level);
  };
  auto split = split_tables({&old}, 32, by_level);
  ASSERT_EQ(split.size(), 32u);
  EXPECT_EQ(bucket_entry_count(old), 0u);
  std::size_t total = 0;
  for (std::size_t b = 0; b < split.size(); ++b) {
    expect_ordered(split[b]);
    total += bucket_entry_count(split[b]);
    for (const auto& e : growvec_iter(split[b].records)) EXPECT_EQ(e.address.hash[1] / 8, b);
  }
  EXPECT_EQ(total, 256u);
}

TEST(BucketTables, EvictionDropsTheOldestEvenOnTies) {
  std::vector<ImmutableStoreEntry> entries;
  const std::uint64_t access[] = {50, 10, 10, 40, 10, 30};
  for (int i = 0; i < 6; ++i) {
    ImmutableData d = located(1, static_cast<std::uint32_t>(i), FLAG_STICKY);
    d.last_access = access[i];
    entries.push_back({addr(static_cast<std::uint8_t>(6 - i)), part(1), d});
  }
  entries.push_back({addr(99), part(1), located(1, 99)});  // not sticky, last_access 100
  entries.back().data.last_access = 1;
  entries.push_back({addr(98), part(1), tombstone_data()});  // oldest of all, never evictable
  {
    BucketTables t = tables_from_entries(entries);
    EXPECT_EQ(count_evictable(t, true), 6u);
    // One over budget: the three entries that share the oldest time all go.
    EXPECT_EQ(evict_oldest(t, 5, true), 3u);
    EXPECT_EQ(bucket_entry_count(t), 5u);
    expect_ordered(t);
    auto positions = growvec_to_vec(t.order);
    for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], i);
  }
  {
    BucketTables t = tables_from_entries(entries);
    EXPECT_EQ(evict_oldest(t, 6, true), 0u);
    EXPECT_EQ(count_evictable(t, false), 7u);
    EXPECT_EQ(evict_oldest(t, 0, false), 7u);
    ASSERT_EQ(bucket_entry_count(t), 1u);
    EXPECT_TRUE(is_tombstone(entry_at(t, 0).data)) << "eviction dropped an obliterated record";
  }
}

TEST(BucketTables, CompactionMovesLiveRecordsAndKeepsWhatCouldNotMove) {
  BucketTables t = tables_from_entries(std::vector<ImmutableStoreEntry>{
      {addr(1, 1), part(1), located(1, 0, 0x8)},
      {addr(1, 2), part(2), located(2, 70)},       // same hash in another pack file
      {addr(1, 3), part(3), tombstone_data()},     // obliterated
      {addr(2), part(1), located(1, 10)},          // could not be rewritten
      {addr(3), part(1), located(2, 20)},          // not in the pack file
  });
  std::vector<RewrittenPayload> rewritten = {{addr(1).hash, 0x8 | FLAG_LOCAL_PAYLOAD, 10, 4, 500}};
  EXPECT_EQ(move_rewritten_records(t, rewritten, 1), 1u);
  EXPECT_EQ(find(t, part(1), addr(1, 1))->pack_file, 4u);
  EXPECT_EQ(find(t, part(1), addr(1, 1))->pack_offset, 500u);
  EXPECT_EQ(find(t, part(2), addr(1, 2))->pack_file, 4u);
  EXPECT_TRUE(is_tombstone(*find(t, part(3), addr(1, 3)))) << "compaction revived an obliterated record";
  EXPECT_EQ(find(t, part(1), addr(2))->pack_file, 1u);
  EXPECT_EQ(find(t, part(1), addr(3))->pack_file, 2u);
}

TEST(BucketTables, SizeEvictionOrphansWholePayloads) {
  std::vector<ImmutableStoreEntry> entries = {
      {addr(1, 1), part(1), located(1, 0)},
      {addr(1, 2), part(2), located(1, 0)},  // shares the payload
      {addr(2), part(1), located(1, 10)},
      {addr(3), part(1), located(1, 20)},
  };
  entries[0].data.last_access = 5;
  entries[1].data.last_access = 7;
  entries[2].data.last_access = 6;
  entries[3].data.last_access = 9;
  BucketTables t = tables_from_entries(entries);
  auto payloads = eligible_payloads(t, false);
  ASSERT_EQ(payloads.size(), 3u);
  auto [count, bytes] = orphan_payloads(t, 7, false);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bytes, 20u);
  EXPECT_EQ(find(t, part(1), addr(1, 1))->pack_file, 0u);
  EXPECT_EQ(find(t, part(2), addr(1, 2))->pack_file, 0u);
  EXPECT_EQ(find(t, part(1), addr(2))->pack_file, 0u);
  EXPECT_EQ(find(t, part(1), addr(3))->pack_file, 1u);
  EXPECT_TRUE(eligible_payloads(t, true).empty());
}

}  // namespace
}  // namespace murv::storage
