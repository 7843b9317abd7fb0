// A damaged store: random damage to bucket files never crashes a read and
// never turns into wrong bytes through a verifying read (the store hands out
// what it holds, the read path makes the one check); the check of one fragment for the repository
// verify call reports and heals what is proven bad.
#include "immutable_test_support.hpp"

#include "murv-storage/src/local/immutable/verify_fragment.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"

namespace murv::storage {
namespace {

using namespace immutable_testing;

std::vector<TestFragment> store_some(const TempRoot& root, std::size_t count, std::uint8_t group) {
  std::vector<TestFragment> fragments;
  auto store = open_store(root);
  for (std::uint64_t s = 0; fragments.size() < count; ++s) {
    TestFragment f = s % 3 ? make_fragment(make_content(s, 120)) : make_fragment(text_content(s, 3000), {}, true);
    if (f.address.hash[0] != group) continue;
    EXPECT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    fragments.push_back(std::move(f));
  }
  EXPECT_TRUE(run(store->flush(true)));
  return fragments;
}

TEST(ImmutableStoreDamage, RandomBucketDamageNeverYieldsWrongBytes) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 9; ++round) {
    TempRoot root;
    std::vector<TestFragment> fragments = store_some(root, 30, 0x5C);
    const std::filesystem::path bucket = bucket_file_path(root.store_dir(), 0x5C, 0);
    std::vector<std::uint8_t> bytes = read_bytes(bucket);
    ASSERT_GT(bytes.size(), 16u);
    switch (round % 3) {
      case 0:  // cut anywhere
        bytes.resize(rng() % bytes.size());
        break;
      case 1:  // a few bytes anywhere, positions and entries included
        for (int i = 0; i < 3; ++i) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        break;
      case 2:  // damage inside the records only (payload locations, sizes, flags)
        for (int i = 0; i < 4; ++i) {
          std::size_t at = 16 + 4 * 30 + (rng() % 30) * 96 + 64 + rng() % 24;
          bytes[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        break;
    }
    write_bytes(bucket, bytes);
    auto store = open_store(root);
    ASSERT_TRUE(store);
    for (const TestFragment& f : fragments) {
      // The stored form, checked on its way out.
      auto got = run(get_fragment(ReadOptions{.verify = 1, .local_first = 1}, store, partition_of(1), f.address, nullptr));
      if (!got) continue;  // reported as an error: fine
      // Whatever is handed out decodes to the content the address names.
      auto hash = fragment_content_hash(got->header, got->payload.span());
      ASSERT_TRUE(hash) << "round " << round;
      EXPECT_EQ(*hash, f.address.hash) << "round " << round;
    }
    run(store->verify(false));
    (void)run(store->compact(1, 0x5C, false, nullptr));
  }
}

TEST(ImmutableStoreDamage, VerifyingOneFragmentReportsEveryAssociation) {
  TempRoot root;
  TestFragment f = make_fragment(make_content(5, 900));
  TestFragment remote = make_fragment(make_content(6, 900));
  remote.header.flags |= FLAG_STICKY;
  std::optional<ImmutableData> record;
  {
    auto store = open_store(root);
    ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    ASSERT_TRUE(run(store->put(partition_of(2), f.address, f.header, f.payload, false)));
    ASSERT_TRUE(run(store->put(partition_of(1), remote.address, remote.header, std::nullopt, false)));
    record = record_of(store, partition_of(1), f.address);
    ASSERT_TRUE(run(store->flush(true)));
  }
  auto store = open_store(root);
  auto checked = run(verify_local_fragment(store, f.address, partition_of(9), SearchDepth::Hash, false));
  ASSERT_TRUE(checked) << checked.error().message();
  ASSERT_EQ(checked->matches.size(), 2u);
  EXPECT_EQ(checked->matches[0].entry.data.pack_offset, checked->matches[1].entry.data.pack_offset);
  EXPECT_EQ(checked->matches[0].entry.data.pack_file, checked->matches[1].entry.data.pack_file);
  EXPECT_FALSE(checked->error);
  EXPECT_EQ(checked->index_path, bucket_file_path(root.store_dir(), f.address.hash[0], 0).string());
  // A record the remote holds without a local payload is healthy.
  auto durable = run(verify_local_fragment(store, remote.address, partition_of(1), SearchDepth::Full, true));
  ASSERT_TRUE(durable);
  EXPECT_FALSE(durable->error);
  EXPECT_TRUE(record_of(store, partition_of(1), remote.address));
  // Full depth needs this partition's exact key.
  auto absent = run(verify_local_fragment(store, f.address, partition_of(9), SearchDepth::Full, false));
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().holds<error_set::AddressNotFound>());

  store.reset();
  flip_byte(pack_path(root, f.address.hash[0], record->pack_file), record->pack_offset + 1);
  store = open_store(root);
  auto damaged = run(verify_local_fragment(store, f.address, partition_of(1), SearchDepth::Hash, false));
  ASSERT_TRUE(damaged);
  ASSERT_TRUE(damaged->error);
  EXPECT_TRUE(damaged->error->starts_with("hash mismatch: expected " + hash_text(f.address.hash) + ", got "));
  EXPECT_TRUE(record_of(store, partition_of(2), f.address)) << "without heal nothing changes";
  auto healed = run(verify_local_fragment(store, f.address, partition_of(1), SearchDepth::Hash, true));
  ASSERT_TRUE(healed);
  EXPECT_FALSE(record_of(store, partition_of(1), f.address));
  EXPECT_FALSE(record_of(store, partition_of(2), f.address));
  store.reset();
  store = open_store(root);
  EXPECT_FALSE(record_of(store, partition_of(2), f.address)) << "the healed bucket reached the disk";
  EXPECT_TRUE(record_of(store, partition_of(1), remote.address));
}

TEST(ImmutableStoreDamage, BucketLocksAndEntryCounts) {
  TempRoot root;
  auto store = open_store(root);
  EXPECT_EQ(run(store->entry_count()), 0u);
  EXPECT_TRUE(run(store->wait_bucket_locks(std::chrono::milliseconds(50))));
  TestFragment f = make_fragment(make_content(8, 10));
  ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
  EXPECT_EQ(run(store->entry_count()), 1u);
  auto held = run(write_lock_bucket(store, f.address.hash));
  ASSERT_TRUE(held);
  EXPECT_FALSE(run(store->wait_bucket_locks(std::chrono::milliseconds(30))));
  held->guard = {};
  EXPECT_TRUE(run(store->wait_bucket_locks(std::chrono::milliseconds(30))));
}

}  // namespace
}  // namespace murv::storage
