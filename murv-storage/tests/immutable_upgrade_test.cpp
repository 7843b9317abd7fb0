// Opening a store of the older layout: one store-wide pack store and bucket
// files of layouts 1 to 3, whose payloads move into the group pack stores.
#include "immutable_test_support.hpp"

#include <map>

#include "murv-storage/src/local/immutable/bucket_file.hpp"

namespace murv::storage {
namespace {

using namespace immutable_testing;

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Builds the older layout by hand: every fragment's payload appended to the
// store-wide pack file "pack/1", and its 88-byte entry in the bucket file of
// its hash (256 buckets per group, no level markers).
class OldLayoutStore {
 public:
  explicit OldLayoutStore(const TempRoot& root) : root_(root) {}

  void add(const TestFragment& f, const Partition& partition, std::uint32_t version) {
    ImmutableData d{.flags = f.header.flags,
                    .size_payload = f.header.size_payload,
                    .size_content = f.header.size_content,
                    .pack_offset = static_cast<std::uint32_t>(pack_.size()),
                    .pack_file = 1};
    pack_.insert(pack_.end(), f.payload.data(), f.payload.data() + f.payload.size());
    auto& bucket = buckets_[{f.address.hash[0], f.address.hash[1]}];
    bucket.version = version;
    bucket.entries.push_back(ImmutableStoreEntry{f.address, partition, d});
  }

  // Damages the old copy of a payload, so that it can be found nowhere.
  void damage(const TestFragment& f) { damaged_.push_back(f.address.hash); }

  void write() {
    std::vector<std::uint8_t> pack = pack_;
    for (const auto& [key, bucket] : buckets_) {
      for (const auto& e : bucket.entries) {
        if (std::find(damaged_.begin(), damaged_.end(), e.address.hash) != damaged_.end()) {
          pack[e.data.pack_offset] ^= 0xFF;
        }
      }
    }
    write_bytes(root_.store_dir() / "pack" / "1", pack);
    for (const auto& [key, bucket] : buckets_) {
      BucketTables tables = tables_from_entries(bucket.entries);
      std::vector<std::uint8_t> file;
      put_le(file, bucket.version, 4);
      put_le(file, 0, 4);
      put_le(file, bucket.entries.size(), 4);
      put_le(file, 0, 4);
      for (std::uint32_t p : growvec_iter(tables.order)) put_le(file, p, 4);
      for (const auto& e : bucket.entries) {
        file.insert(file.end(), e.address.hash.begin(), e.address.hash.end());
        file.insert(file.end(), e.address.context.begin(), e.address.context.end());
        file.insert(file.end(), e.partition.begin(), e.partition.end());
        put_le(file, e.data.flags, 4);
        put_le(file, e.data.size_payload, 4);
        put_le(file, e.data.size_content, 8);
        put_le(file, e.data.pack_offset, 4);
        put_le(file, e.data.pack_file, 4);
      }
      write_bytes(bucket_file_path(root_.store_dir(), key.first, key.second), file);
    }
  }

 private:
  struct Bucket {
    std::uint32_t version = 2;
    std::vector<ImmutableStoreEntry> entries;
  };
  const TempRoot& root_;
  std::vector<std::uint8_t> pack_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Bucket> buckets_;
  std::vector<Hash> damaged_;
};

std::vector<TestFragment> fragments_in_group(std::uint8_t group, std::size_t count, std::uint64_t seed) {
  std::vector<TestFragment> out;
  for (std::uint64_t s = seed; out.size() < count; ++s) {
    TestFragment f = s % 3 == 0 ? make_fragment(text_content(s, 3000), {}, true) : make_fragment(make_content(s, 150));
    if (f.address.hash[0] == group) out.push_back(std::move(f));
  }
  return out;
}

TEST(ImmutableStoreUpgrade, MovesEveryPayloadIntoTheGroupPackStores) {
  for (std::uint32_t version : {1u, 2u, 3u}) {
    TempRoot root;
    OldLayoutStore old(root);
    std::vector<TestFragment> fragments;
    for (std::uint64_t s = 0; fragments.size() < 120; ++s) fragments.push_back(make_fragment(make_content(s, 100 + s % 50)));
    // Many buckets of one group: sibling tasks run side by side and none may
    // be taken for upgraded because another already moved payloads.
    for (auto& f : fragments_in_group(0x21, 40, 10000)) fragments.push_back(std::move(f));
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      old.add(fragments[i], partition_of(static_cast<std::uint8_t>(i % 2)), version);
      if (i % 7 == 0) old.add(fragments[i], partition_of(9), version);  // shares the payload
    }
    old.write();
    {
      LogCapture log;
      auto store = open_store(root);
      ASSERT_TRUE(store) << version;
      EXPECT_TRUE(log.contains(base::LogLevel::Warn, "Upgrading old global packfiles to new group packfiles"));
      EXPECT_TRUE(log.contains(base::LogLevel::Warn, "Packstore upgraded in "));
      EXPECT_FALSE(std::filesystem::exists(root.store_dir() / "pack")) << version;
      for (std::size_t i = 0; i < fragments.size(); ++i) {
        auto got = run(store->get(partition_of(static_cast<std::uint8_t>(i % 2)), fragments[i].address));
        ASSERT_TRUE(got) << version << " " << i << ": " << got.error().message();
      }
    }
    // The rewritten buckets are read in the current layout; the payloads
    // stay where the upgrade put them.
    auto store = open_store(root);
    for (std::size_t i = 0; i < fragments.size(); i += 7) {
      ASSERT_TRUE(run(store->get(partition_of(9), fragments[i].address))) << version << " " << i;
      EXPECT_EQ(record_of(store, partition_of(9), fragments[i].address)->pack_offset,
                record_of(store, partition_of(static_cast<std::uint8_t>(i % 2)), fragments[i].address)->pack_offset);
    }
    auto file = read_bytes(bucket_file_path(root.store_dir(), fragments[0].address.hash[0], fragments[0].address.hash[1]));
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 5);
  }
}

TEST(ImmutableStoreUpgrade, KeepsTheOldPackStoreWhileAPayloadCannotBeMoved) {
  TempRoot root;
  OldLayoutStore old(root);
  std::vector<TestFragment> fragments;
  for (std::uint64_t s = 0; s < 50; ++s) fragments.push_back(make_fragment(make_content(s, 200)));
  for (const auto& f : fragments) old.add(f, partition_of(1), 2);
  old.damage(fragments[17]);
  old.write();
  {
    LogCapture log;
    auto store = open_store(root);
    ASSERT_TRUE(store);
    EXPECT_TRUE(log.contains(base::LogLevel::Warn, "Failed to read payload from old packstore in upgrade"));
    EXPECT_TRUE(log.contains(base::LogLevel::Warn, "Old packstore kept"));
    EXPECT_TRUE(std::filesystem::exists(root.store_dir() / "pack" / "1"));
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      if (i == 17) continue;
      ASSERT_TRUE(run(store->get(partition_of(1), fragments[i].address))) << i;
    }
    EXPECT_FALSE(run(store->get(partition_of(1), fragments[17].address)));
  }
  // The next open tries again: what was moved is recognised in place.
  auto store = open_store(root);
  ASSERT_TRUE(store);
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (i != 17) {
      ASSERT_TRUE(run(store->get(partition_of(1), fragments[i].address))) << i;
    }
  }
}

TEST(ImmutableStoreUpgrade, FinishesAnUpgradeThatStoppedHalfway) {
  TempRoot root;
  std::vector<TestFragment> fragments = fragments_in_group(0x33, 60, 500);
  OldLayoutStore old(root);
  for (const auto& f : fragments) old.add(f, partition_of(1), 3);
  old.write();
  {
    auto store = open_store(root);
    ASSERT_TRUE(store);
  }
  // Put half of the group's buckets back as an interrupted run leaves them:
  // the old pack store again, with those buckets still pointing into it,
  // while the group pack store already holds data.
  OldLayoutStore again(root);
  std::size_t back = 0;
  for (const auto& f : fragments) {
    if (f.address.hash[1] < 128) continue;
    again.add(f, partition_of(1), 3);
    ++back;
  }
  ASSERT_GT(back, 0u);
  again.write();
  auto store = open_store(root);
  ASSERT_TRUE(store);
  for (const auto& f : fragments) ASSERT_TRUE(run(store->get(partition_of(1), f.address)));
  EXPECT_FALSE(std::filesystem::exists(root.store_dir() / "pack"));
}

TEST(ImmutableStoreUpgrade, AnEmptyOldPackFolderIsRemoved) {
  TempRoot root;
  std::filesystem::create_directories(root.store_dir() / "pack");
  write_bytes(root.store_dir() / "not-a-pack-folder", std::vector<std::uint8_t>{1});
  auto store = open_store(root);
  ASSERT_TRUE(store);
  EXPECT_FALSE(std::filesystem::exists(root.store_dir() / "pack"));
}

}  // namespace
}  // namespace murv::storage
