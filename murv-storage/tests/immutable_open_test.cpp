// Opening a store: info file, layout of the groups, bucket files that cannot
// be read as they are.
#include "immutable_test_support.hpp"

#include "murv-storage/src/local/immutable/bucket_file.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"

namespace murv::storage {
namespace {

using namespace immutable_testing;

std::vector<std::uint8_t> u32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

TEST(ImmutableStoreOpen, WritesTheInfoFileOfANewStore) {
  TempRoot root;
  { auto store = open_store(root); }
  EXPECT_EQ(read_bytes(root.store_dir() / "info"),
            (std::vector<std::uint8_t>{0x49, 0x53, 0x5F, 0x49, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(std::filesystem::exists(root.store_dir() / "info.tmp"));
  EXPECT_TRUE(std::filesystem::exists(root.store_dir() / "lock"));
  EXPECT_FALSE(std::filesystem::exists(root.store_dir() / "index"));
}

TEST(ImmutableStoreOpen, RefusesInfoFilesItCannotTrust) {
  struct Case {
    std::vector<std::uint8_t> info;
    std::string text;  // empty: opens
  };
  const Case cases[] = {
      {u32s({0x495F5349, 0, 7}), ""},
      {u32s({0x495F5349, 1, 0xFFFFFFFF}),
       "Failed to load store info file: Info file has unsupported version 1, expected 0, please update your client "
       "to the latest version"},
      {u32s({0, 0, 0}), "Failed to load store info file: Info file has invalid magic 0x00000000, expected 0x495f5349"},
      {std::vector<std::uint8_t>(11, 0x49), "Failed to load store info file: Info file is 11 bytes, expected 12"},
  };
  for (const auto& c : cases) {
    TempRoot root;
    write_bytes(root.store_dir() / "info", c.info);
    auto store = run(open_immutable_store(root.path(), test_options()));
    if (c.text.empty()) {
      ASSERT_TRUE(store);
      EXPECT_EQ((*store)->info().reserved, 7u);
    } else {
      ASSERT_FALSE(store);
      EXPECT_EQ(store.error().message(), c.text);
      // The damaged file is never rewritten.
      EXPECT_EQ(read_bytes(root.store_dir() / "info"), c.info);
    }
  }
}

TEST(ImmutableStoreOpen, LayoutFollowsWhatTheIndexFolderHolds) {
  struct Case {
    const char* name;
    std::function<void(const TempRoot&)> prepare;
    std::uint32_t version;
    std::uint64_t level_of_3;   // group 3 holds bucket files or a marker
    std::uint64_t level_of_9;   // group 9 holds nothing
  };
  auto bucket_v = [](std::uint32_t version) {
    return [version](const TempRoot& root) {
      write_bytes(bucket_file_path(root.store_dir(), 3, 0), u32s({version, 0, 0, 0}));
    };
  };
  const Case cases[] = {
      {"new store", [](const TempRoot&) {}, 5, 1, 1},
      {"fixed buckets without markers", bucket_v(4), 4, 256, 256},
      {"older bucket layout", bucket_v(2), 5, 256, 1},
      {"a group with a marker",
       [](const TempRoot& root) {
         write_bytes(bucket_file_path(root.store_dir(), 5, 0), u32s({4, 0, 0, 0}));
         write_bytes(group_directory(root.store_dir(), 3) / "level", u32s({0x4F4E564C, 1, 4, 0}));
       },
       5, 4, 1},
  };
  for (const auto& c : cases) {
    TempRoot root;
    c.prepare(root);
    auto store = open_store(root);
    ASSERT_TRUE(store) << c.name;
    EXPECT_EQ(store->group(3).bucket_version, c.version) << c.name;
    EXPECT_EQ(store->group(3).level.load(), c.level_of_3) << c.name;
    EXPECT_EQ(store->group(9).level.load(), c.level_of_9) << c.name;
  }
}

TEST(ImmutableStoreOpen, RefusesALevelMarkerThatIsNoLevel) {
  TempRoot root;
  write_bytes(group_directory(root.store_dir(), 7) / "level", u32s({0x4F4E564C, 1, 48, 0}));
  auto store = run(open_immutable_store(root.path(), test_options()));
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().message().find("records 48 buckets"), std::string::npos) << store.error().message();
}

// A bucket file of group `g`, bucket 0, in a store whose groups have one bucket.
std::filesystem::path bucket_zero(const TempRoot& root, std::uint32_t g) {
  return bucket_file_path(root.store_dir(), g, 0);
}

TEST(ImmutableStoreOpen, SetsAsideBucketFilesThatCannotBeDecoded) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string failure;
  };
  std::vector<std::uint8_t> out_of_range = u32s({5, 0, 1, 0, 7});
  out_of_range.resize(16 + 100, 0);
  const Case cases[] = {
      {"short file", std::vector<std::uint8_t>(10, 1), "file size 10 smaller than header size 16"},
      {"version 0", u32s({0, 0, 0, 0}), "invalid store version 0"},
      {"torn after the header", u32s({5, 0, 3, 0}), "bad index file, unexpected count 3 when expecting 0"},
      {"position beyond the entries", out_of_range, "sorted index element 0 names entry 7 of 1"},
  };
  for (const auto& c : cases) {
    TempRoot root;
    TestFragment kept = make_fragment(make_content(100, 200));
    TestFragment lost = make_fragment(make_content(101, 200));
    {
      auto store = open_store(root);
      ASSERT_TRUE(run(store->put(partition_of(1), kept.address, kept.header, kept.payload, false)));
      ASSERT_TRUE(run(store->flush(true)));
    }
    const std::uint32_t damaged_group = (kept.address.hash[0] + 1u) & 0xFF;
    write_bytes(bucket_zero(root, damaged_group), c.file);
    write_bytes(group_directory(root.store_dir(), damaged_group) / "level", u32s({0x4F4E564C, 1, 1, 0}));
    LogCapture log;
    auto store = open_store(root);
    ASSERT_TRUE(store) << c.name;
    Address probe = lost.address;
    probe.hash[0] = static_cast<std::uint8_t>(damaged_group);
    auto got = run(store->metadata(partition_of(1), probe));
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->match, MatchKind::MatchNone);
    EXPECT_TRUE(log.contains(base::LogLevel::Warn, "Resetting corrupt immutable bucket")) << c.name;
    EXPECT_TRUE(log.contains(base::LogLevel::Warn, c.failure)) << c.name;
    // The bytes are kept under another name, never deleted.
    bool kept_aside = false;
    for (const auto& entry : std::filesystem::directory_iterator(group_directory(root.store_dir(), damaged_group))) {
      if (is_quarantine_name(entry.path().filename().string())) {
        kept_aside = true;
        EXPECT_EQ(read_bytes(entry.path()), c.file) << c.name;
      }
    }
    EXPECT_TRUE(kept_aside) << c.name;
    EXPECT_FALSE(std::filesystem::exists(bucket_zero(root, damaged_group))) << c.name;
    EXPECT_TRUE(store->group(damaged_group).damaged.load());
    EXPECT_TRUE(run(store->get(partition_of(1), kept.address))) << c.name;
    // Puts go on in the reset bucket.
    ASSERT_TRUE(run(store->put(partition_of(1), probe, lost.header, lost.payload, false)));
  }
}

TEST(ImmutableStoreOpen, ABucketOfANewerVersionAsksForAnUpdate) {
  TempRoot root;
  TestFragment f = make_fragment(make_content(102, 50));
  auto file = u32s({7, 0, 0, 0});
  write_bytes(bucket_zero(root, f.address.hash[0]), file);
  write_bytes(group_directory(root.store_dir(), f.address.hash[0]) / "level", u32s({0x4F4E564C, 1, 1, 0}));
  auto store = open_store(root);
  ASSERT_TRUE(store);
  auto got = run(store->get(partition_of(1), f.address));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find(
                "Incompatible store version 7 encountered, please update your client to the latest version"),
            std::string::npos)
      << got.error().message();
  EXPECT_EQ(read_bytes(bucket_zero(root, f.address.hash[0])), file);
  EXPECT_FALSE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
}

TEST(ImmutableStoreOpen, BucketFilesAreWrittenWholeInTheirLayout) {
  TempRoot root;
  ImmutableStoreOptions options = test_options();
  options.bucket_split_entries = 100000;
  std::vector<TestFragment> fragments;
  {
    auto store = open_store(root, options);
    // 33 entries in bucket 0 of group 0x42.
    for (std::uint64_t seed = 0; fragments.size() < 33; ++seed) {
      TestFragment f = make_fragment(make_content(seed, 20));
      if (f.address.hash[0] != 0x42) continue;
      ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
      fragments.push_back(std::move(f));
    }
    ASSERT_TRUE(run(store->flush(false)));
  }
  auto file = read_bytes(bucket_zero(root, 0x42));
  ASSERT_EQ(file.size(), 16u + 100 * 33);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 16), u32s({5, 0, 33, 0}));
  EXPECT_EQ(read_bytes(group_directory(root.store_dir(), 0x42) / "level"), u32s({0x4F4E564C, 1, 1, 0}));
  for (const auto& entry : std::filesystem::directory_iterator(group_directory(root.store_dir(), 0x42))) {
    auto name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".new") || name == "level.pending") << name;
  }
}

}  // namespace
}  // namespace murv::storage
