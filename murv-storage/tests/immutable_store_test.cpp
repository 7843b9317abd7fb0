// The local immutable store on disk: put, reads, copy, obliterate, flush and
// reopen.
#include "immutable_test_support.hpp"

#include <map>
#include <set>

#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/read_stream.hpp"

namespace murv::storage {
namespace {

using namespace immutable_testing;

struct StoredCase {
  TestFragment fragment;
  Partition partition;
  bool with_payload;
};

// Thousands of fragments spread over every group: plain and compressed
// payloads, several contexts and partitions, and header-only records.
std::vector<StoredCase> many_fragments(std::size_t count) {
  std::vector<StoredCase> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Context context{};
    context[0] = static_cast<std::uint8_t>(i % 3);
    const bool compress = i % 4 == 1;
    std::vector<std::uint8_t> content = compress ? text_content(i, 64 + i % 2000) : make_content(i, 1 + i % 700);
    TestFragment f = make_fragment(std::move(content), context, compress);
    out.push_back(StoredCase{std::move(f), partition_of(static_cast<std::uint8_t>(i % 5)), i % 17 != 3});
  }
  return out;
}

// (bucket limit, fragments): the small limit makes groups grow while filling.
class ImmutableStoreRoundTrip : public ::testing::TestWithParam<std::pair<std::uint64_t, std::size_t>> {};

TEST_P(ImmutableStoreRoundTrip, EveryFragmentSurvivesFlushAndReopen) {
  TempRoot root;
  ImmutableStoreOptions options = test_options();
  options.bucket_split_entries = GetParam().first;
  std::vector<StoredCase> cases = many_fragments(GetParam().second);
  std::map<std::pair<Partition, Address>, ImmutableData> records;
  std::set<std::uint32_t> groups;
  {
    auto store = open_store(root, options);
    ASSERT_TRUE(store);
    run([](std::shared_ptr<ImmutableStore> store, const std::vector<StoredCase>& cases) -> base::Task<void> {
      for (const StoredCase& c : cases) {
        std::optional<Bytes> payload;
        if (c.with_payload) payload = c.fragment.payload;
        auto put = co_await store->put(c.partition, c.fragment.address, c.fragment.header, payload, false);
        EXPECT_TRUE(put) << put.error().message();
      }
    }(store, cases));
    for (const StoredCase& c : cases) groups.insert(c.fragment.address.hash[0]);
    for (const StoredCase& c : cases) {
      auto record = record_of(store, c.partition, c.fragment.address);
      ASSERT_TRUE(record);
      records[{c.partition, c.fragment.address}] = *record;
    }
    auto flushed = run(store->flush(true));
    ASSERT_TRUE(flushed) << flushed.error().message();
  }
  if (cases.size() >= 6000) {
    EXPECT_EQ(groups.size(), 256u);
  }

  auto store = open_store(root, options);
  ASSERT_TRUE(store);
  for (const StoredCase& c : cases) {
    auto record = record_of(store, c.partition, c.fragment.address);
    ASSERT_TRUE(record) << address_text(c.fragment.address);
    EXPECT_EQ(*record, (records[{c.partition, c.fragment.address}]));
    EXPECT_EQ(record->size_content, c.fragment.header.size_content);
    auto got = run(store->get(c.partition, c.fragment.address));
    if (record->pack_file == 0) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().holds<error_set::PayloadNotFound>());
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->header.flags & 0xFF, c.fragment.header.flags & 0xFF);
    EXPECT_EQ(got->header.size_payload, record->size_payload);
    // The payload matches its address: plain content or its compressed form.
    auto hash = fragment_content_hash(got->header, got->payload.span());
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, c.fragment.address.hash);
  }
  EXPECT_EQ(run(store->entry_count()), cases.size());
  // Levels grew where buckets outgrew their limit, and were recorded.
  for (std::uint32_t g = 0; g < 256; ++g) {
    EXPECT_EQ(store->group(g).level.load(), store->group(g).disk_level.load()) << g;
  }
}

INSTANTIATE_TEST_SUITE_P(BucketLimits, ImmutableStoreRoundTrip,
                         ::testing::Values(std::pair<std::uint64_t, std::size_t>{1000, 6000},
                                           std::pair<std::uint64_t, std::size_t>{4, 1500}));

TEST(ImmutableStore, PutFollowsWhatTheIndexHolds) {
  TempRoot root;
  auto store = open_store(root);
  TestFragment f = make_fragment(make_content(1, 300));
  const Partition a = partition_of(1);
  const Partition b = partition_of(2);
  const std::uint32_t group = f.address.hash[0];
  auto pack_size = [&] { return run(store->group(group).packstore->total_size()).value_or(0); };

  ASSERT_TRUE(run(store->put(a, f.address, f.header, f.payload, false)));
  const std::uint64_t after_first = pack_size();
  EXPECT_EQ(after_first, 300u);
  // The same content again, under the same key or another: nothing appended.
  ASSERT_TRUE(run(store->put(a, f.address, f.header, f.payload, false)));
  ASSERT_TRUE(run(store->put(b, f.address, f.header, f.payload, false)));
  EXPECT_EQ(pack_size(), after_first);
  EXPECT_EQ(record_of(store, b, f.address)->pack_offset, record_of(store, a, f.address)->pack_offset);
  // Forcing appends a new copy and moves every record of the hash to it.
  ASSERT_TRUE(run(store->put(a, f.address, f.header, f.payload, true)));
  EXPECT_EQ(pack_size(), 2 * after_first);
  EXPECT_EQ(record_of(store, b, f.address)->pack_offset, 300u);
  // Another content size under the same hash is refused.
  Fragment other = f.header;
  other.size_content += 1;
  auto collision = run(store->put(b, f.address, other, std::nullopt, false));
  ASSERT_FALSE(collision);
  EXPECT_NE(collision.error().message().find("Hash collision"), std::string::npos);
  // A payload that does not match its header, and oversized headers.
  struct Case {
    Fragment header;
    std::size_t payload;
    std::string text;
  };
  const Case cases[] = {
      {{0, 10, 10}, 9, "fragment payload length mismatch: buffer 9 vs size_payload 10"},
      {{0, 262145, 262145}, 262145, "fragment size_payload 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144"},
      {{0, 262145, 100}, 0, "fragment size_payload 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144 on put"},
  };
  for (const auto& c : cases) {
    std::optional<Bytes> payload;
    if (c.payload) payload = Bytes::copy_of(make_content(9, c.payload));
    auto put = run(store->put(a, make_fragment(make_content(5, 10)).address, c.header, payload, false));
    ASSERT_FALSE(put);
    EXPECT_NE(put.error().message().find(c.text), std::string::npos) << put.error().message();
  }
}

TEST(ImmutableStore, ReadsHonourPresenceStrictness) {
  for (std::uint8_t p : {0, 1}) {
    TempRoot root;
    ImmutableStoreOptions options = test_options();
    options.parameter = p;
    auto store = open_store(root, options);
    TestFragment f = make_fragment(make_content(2, 100));
    ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    Address other_context = f.address;
    other_context.context[3] = 9;
    auto got = run(store->get(partition_of(2), other_context));
    auto meta = run(store->metadata(partition_of(1), other_context));
    ASSERT_TRUE(meta);
    std::array<ResolvedAddress, 1> slot;
    ASSERT_TRUE(run(store->resolve(partition_of(1), std::span<const Address>(&other_context, 1), slot)));
    if (p == 0) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->match, MatchKind::MatchHash);
      EXPECT_EQ(got->partition, partition_of(1));
      EXPECT_EQ(meta->match, MatchKind::MatchPartition);
      EXPECT_NE(meta->header.flags & FLAG_LOCAL_PAYLOAD, 0u);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().holds<error_set::AddressNotFound>());
      EXPECT_EQ(got.error().message(), "Address not found: " + address_text(other_context));
      EXPECT_EQ(meta->match, MatchKind::MatchNone);
    }
    // resolve needs only hash and partition with p = 1.
    EXPECT_EQ(slot[0].match, MatchKind::MatchPartition);
    EXPECT_EQ(slot[0].context, f.address.context);
    EXPECT_TRUE(slot[0].local_payload);
  }
}

TEST(ImmutableStore, GetIntoFillsOnlyPlainPayloads) {
  TempRoot root;
  auto store = open_store(root);
  TestFragment plain = make_fragment(make_content(3, 100));
  TestFragment packed = make_fragment(text_content(4, 5000), {}, true);
  ASSERT_NE(packed.header.flags & 0x8, 0u);
  ASSERT_TRUE(run(store->put(partition_of(1), plain.address, plain.header, plain.payload, false)));
  ASSERT_TRUE(run(store->put(partition_of(1), packed.address, packed.header, packed.payload, false)));

  std::vector<std::uint8_t> small(99, 0xEE);
  auto too_small = run(store->get_into(partition_of(1), plain.address, small));
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.error().message(), "Oversized: content of 100 bytes exceeds the 99 byte destination buffer");

  std::vector<std::uint8_t> large(4096, 0xEE);
  auto into = run(store->get_into(partition_of(1), plain.address, large));
  ASSERT_TRUE(into);
  EXPECT_FALSE(into->payload);
  EXPECT_TRUE(std::equal(plain.content.begin(), plain.content.end(), large.begin()));
  EXPECT_EQ(large[100], 0xEE);

  std::vector<std::uint8_t> untouched(8192, 0xEE);
  auto stored = run(store->get_into(partition_of(1), packed.address, untouched));
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->payload);
  EXPECT_EQ(stored->payload->size(), packed.header.size_payload);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST(ImmutableStore, CopyPointsANewKeyAtTheHeldPayload) {
  TempRoot root;
  TestFragment f = make_fragment(make_content(6, 500));
  Context target_context{};
  target_context[0] = 7;
  Address target{f.address.hash, target_context};
  {
    auto store = open_store(root);
    ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    const std::uint64_t before = run(store->group(f.address.hash[0]).packstore->total_size()).value_or(0);
    ASSERT_TRUE(run(store->copy(partition_of(1), f.address, partition_of(2), target_context, false)));
    EXPECT_EQ(run(store->group(f.address.hash[0]).packstore->total_size()).value_or(0), before);
    auto missing = run(store->copy(partition_of(3), f.address, partition_of(2), target_context, false));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().holds<error_set::AddressNotFound>());
    ASSERT_TRUE(run(store->flush(false)));
  }
  auto store = open_store(root);
  auto source = record_of(store, partition_of(1), f.address);
  auto copied = record_of(store, partition_of(2), target);
  ASSERT_TRUE(source && copied);
  EXPECT_EQ(copied->pack_file, source->pack_file);
  EXPECT_EQ(copied->pack_offset, source->pack_offset);
  auto got = run(store->get(partition_of(2), target));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload.size(), 500u);
}

TEST(ImmutableStore, ObliterateLeavesTombstonesAndZeroesUnsharedPayloads) {
  TempRoot root;
  TestFragment shared = make_fragment(make_content(7, 400));
  TestFragment alone = make_fragment(make_content(8, 300));
  auto counters = std::make_shared<ObliterateCounters>();
  std::optional<ImmutableData> alone_record;
  {
    auto store = open_store(root);
    ASSERT_TRUE(run(store->put(partition_of(1), shared.address, shared.header, shared.payload, false)));
    ASSERT_TRUE(run(store->put(partition_of(2), shared.address, shared.header, shared.payload, false)));
    ASSERT_TRUE(run(store->put(partition_of(1), alone.address, alone.header, alone.payload, false)));
    alone_record = record_of(store, partition_of(1), alone.address);
    ASSERT_TRUE(run(store->obliterate(partition_of(1), shared.address, counters)));
    ASSERT_TRUE(run(store->obliterate(partition_of(1), alone.address, counters)));
    EXPECT_EQ(counters->obliterated.load(), 2u);
    EXPECT_EQ(counters->payloads_removed.load(), 1u);
    // Twice is fine; another context is not the obliterated key.
    ASSERT_TRUE(run(store->obliterate(partition_of(1), alone.address, counters)));
    EXPECT_EQ(counters->obliterated.load(), 2u);
    Address other = alone.address;
    other.context[0] = 1;
    EXPECT_FALSE(run(store->obliterate(partition_of(1), other, counters)));
    // A later put of the content elsewhere must not revive the tombstone.
    ASSERT_TRUE(run(store->put(partition_of(3), alone.address, alone.header, alone.payload, false)));
    ASSERT_TRUE(run(store->flush(true)));
  }
  auto bytes = read_bytes(pack_path(root, alone.address.hash[0], alone_record->pack_file));
  ASSERT_GE(bytes.size(), alone_record->pack_offset + 300u);
  EXPECT_TRUE(std::all_of(bytes.begin() + alone_record->pack_offset, bytes.begin() + alone_record->pack_offset + 300,
                          [](std::uint8_t b) { return b == 0; }));

  auto store = open_store(root);
  for (const TestFragment* f : {&shared, &alone}) {
    auto record = record_of(store, partition_of(1), f->address);
    ASSERT_TRUE(record);
    EXPECT_TRUE(is_tombstone(*record));
    auto got = run(store->get(partition_of(1), f->address));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().holds<error_set::AddressNotFound>());
  }
  auto still = run(store->get(partition_of(2), shared.address));
  ASSERT_TRUE(still);
  EXPECT_TRUE(std::equal(shared.content.begin(), shared.content.end(), still->payload.data()));
}

TEST(ImmutableStore, ObliteratingAListTakesItsFragmentsFirst) {
  TempRoot root;
  auto store = open_store(root);
  std::vector<TestFragment> parts;
  std::vector<std::uint8_t> list;
  for (int i = 0; i < 3; ++i) {
    parts.push_back(make_fragment(make_content(20 + i, 100)));
    ASSERT_TRUE(run(store->put(partition_of(1), parts.back().address, parts.back().header, parts.back().payload, false)));
    list.insert(list.end(), parts.back().address.hash.begin(), parts.back().address.hash.end());
    for (int b = 0; b < 8; ++b) list.push_back(static_cast<std::uint8_t>(b == 0 ? i * 100 : 0));
  }
  TestFragment top = make_fragment(list);
  top.header.flags = FLAG_FRAGMENT_LIST;
  top.header.size_content = 300;
  ASSERT_TRUE(run(store->put(partition_of(1), top.address, top.header, top.payload, false)));
  auto counters = std::make_shared<ObliterateCounters>();
  ASSERT_TRUE(run(store->obliterate(partition_of(1), top.address, counters)));
  EXPECT_EQ(counters->obliterated.load(), 4u);
  for (const auto& p : parts) EXPECT_TRUE(is_tombstone(*record_of(store, partition_of(1), p.address)));
}

TEST(ImmutableStore, DamagedPayloadsLeaveTheStoreAsHeldAndAreCaughtByTheReadPath) {
  TempRoot root;
  TestFragment f = make_fragment(make_content(30, 1000));
  TestFragment g = make_fragment(text_content(31, 4000), {}, true);
  std::optional<ImmutableData> rf, rg;
  {
    auto store = open_store(root);
    ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    ASSERT_TRUE(run(store->put(partition_of(1), g.address, g.header, g.payload, false)));
    rf = record_of(store, partition_of(1), f.address);
    rg = record_of(store, partition_of(1), g.address);
    ASSERT_TRUE(run(store->flush(true)));
  }
  flip_byte(pack_path(root, f.address.hash[0], rf->pack_file), rf->pack_offset + 10);
  flip_byte(pack_path(root, g.address.hash[0], rg->pack_file), rg->pack_offset + rg->size_payload / 2);
  auto store = open_store(root);
  // The store neither decompresses nor hashes: it hands out the bytes it holds.
  auto got = run(store->get(partition_of(1), f.address));
  ASSERT_TRUE(got);
  EXPECT_NE(blake3_hash(got->payload.span()), f.address.hash);
  // The read path's check is the one that keeps them from a reader.
  for (const TestFragment* damaged : {&f, &g}) {
    auto read = run(get_fragment(ReadOptions{.decompress = 1, .verify = 1, .local_first = 1}, store, partition_of(1),
                                 damaged->address, nullptr));
    EXPECT_FALSE(read);
    std::vector<std::uint8_t> region(8000);
    auto into = run(read_into_region(FetchContext{{.decompress = 1, .verify = 1, .local_first = 1}, store,
                                                  partition_of(1), nullptr},
                                     damaged->address, std::nullopt, region));
    EXPECT_FALSE(into);
  }
  // A pack file cut short fails the read instead of returning fewer bytes.
  std::filesystem::resize_file(pack_path(root, f.address.hash[0], rf->pack_file), rf->pack_offset + 10);
  auto short_read = run(store->get(partition_of(1), f.address));
  EXPECT_FALSE(short_read);
  std::vector<std::uint8_t> destination(1000);
  EXPECT_FALSE(run(store->get_into(partition_of(1), f.address, destination)));
}

TEST(ImmutableStore, StoreKeptInMemoryTouchesNoFile) {
  auto store = run(open_immutable_store(std::nullopt, test_options()));
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->info(), ImmutableStoreInfo{});
  TestFragment f = make_fragment(make_content(40, 64));
  ASSERT_TRUE(run((*store)->put(partition_of(1), f.address, f.header, f.payload, false)));
  ASSERT_TRUE(run((*store)->flush(true)));
  auto got = run((*store)->get(partition_of(1), f.address));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload.size(), 64u);
  for (std::uint32_t g = 0; g < 256; ++g) EXPECT_EQ((*store)->group(g).level.load(), 1u);
}

}  // namespace
}  // namespace murv::storage
