#include <algorithm>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "murv-storage/src/local/mutable/mutable_bucket.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::storage {
namespace {

using testing::append_u32;
using testing::read_bytes;
using testing::run;
using testing::TempDir;
using testing::write_bytes;

MutableEntry entry(std::uint8_t key0, std::uint8_t key1, std::uint8_t tag) {
  MutableEntry e{};
  e.key[0] = key0;
  e.key[1] = key1;
  e.key[5] = tag;
  e.qualifier[0] = tag;
  e.value.fill(tag);
  return e;
}

// A bucket file: header, order table, entries; entries are sorted here.
std::vector<std::uint8_t> bucket_file(std::uint32_t version, std::uint32_t header_count,
                                      std::vector<MutableEntry> entries, std::size_t trailing = 0) {
  std::vector<std::uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return base::compare_mutable_records(entries[a], entries[b]) < 0;
  });
  std::vector<std::uint8_t> out;
  append_u32(out, version);
  append_u32(out, 0);
  append_u32(out, header_count);
  append_u32(out, 0);
  for (auto n : order) append_u32(out, n);
  for (const auto& e : entries) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
    out.insert(out.end(), p, p + sizeof(e));
  }
  out.resize(out.size() + trailing, 0x5A);
  return out;
}

std::vector<MutableEntry> many_entries(std::size_t n) {
  std::vector<MutableEntry> out;
  for (std::size_t i = 0; i < n; ++i) {
    MutableEntry e{};
    e.key[1] = static_cast<std::uint8_t>(i * 37);
    std::memcpy(&e.key[8], &i, sizeof(i));
    e.value.fill(static_cast<std::uint8_t>(i));
    out.push_back(e);
  }
  return out;
}

std::vector<MutableEntry> entries_in_key_order(const MutableBucket& bucket) {
  std::vector<MutableEntry> out;
  for (std::size_t p = 0; p < growvec_len(bucket.table.order); ++p) out.push_back(base::sorted_table_at(bucket.table, p));
  return out;
}

bool same_entry(const MutableEntry& a, const MutableEntry& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(MutableBucketShape, VerdictsFromLengthAndHeader) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    MutableBucketShape::Kind kind;
    std::uint32_t version;
    std::string_view reason;
  };
  auto fifteen = bucket_file(3, 0, {});
  fifteen.resize(15);
  auto header_only_claiming = bucket_file(3, 1, {});
  auto torn = bucket_file(3, 1, {entry(1, 2, 3)});
  torn.resize(99);
  const Case cases[] = {
      {bucket_file(3, 0, {}), MutableBucketShape::Kind::Empty, 3, ""},
      {bucket_file(9, 0, {}, 83), MutableBucketShape::Kind::Empty, 3, ""},
      {fifteen, MutableBucketShape::Kind::Corrupt, 0, "file size 15 smaller than header size 16"},
      {header_only_claiming, MutableBucketShape::Kind::Corrupt, 0,
       "mutable store bucket header has invalid count 1 when expecting 0"},
      {torn, MutableBucketShape::Kind::Corrupt, 0, "mutable store bucket header has invalid count 1 when expecting 0"},
      {bucket_file(2, 1, {entry(1, 2, 3)}), MutableBucketShape::Kind::Entries, 2, ""},
      {bucket_file(4, 1, {entry(1, 2, 3)}), MutableBucketShape::Kind::Newer, 4, ""},
      {bucket_file(65534, 1, {entry(1, 2, 3)}), MutableBucketShape::Kind::Newer, 65534, ""},
      {bucket_file(65535, 1, {entry(1, 2, 3)}), MutableBucketShape::Kind::Entries, 65535, ""},
      {bucket_file(0, 1, {entry(1, 2, 3)}), MutableBucketShape::Kind::Entries, 0, ""},
      {bucket_file(3, 3, {entry(1, 2, 3), entry(1, 2, 4)}), MutableBucketShape::Kind::Corrupt, 0,
       "mutable store bucket header has invalid count 3 when expecting 2"},
      {bucket_file(3, 2, {entry(1, 2, 3), entry(1, 2, 4)}, 50), MutableBucketShape::Kind::Entries, 3, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto shape = inspect_mutable_bucket(c.bytes.size(), std::as_bytes(std::span<const std::uint8_t>(c.bytes)));
    EXPECT_EQ(shape.kind, c.kind) << i;
    if (c.kind != MutableBucketShape::Kind::Corrupt) {
      EXPECT_EQ(shape.version, c.version) << i;
    }
    EXPECT_EQ(shape.reason, c.reason) << i;
  }
}

class MutableBucketLoad : public ::testing::Test {
 protected:
  std::filesystem::path path(std::uint32_t group = 0x12, std::uint32_t bucket = 0x34) const {
    return dir_ / "index" / fmt::format("{:02x}", group) / fmt::format("index_{:02x}", bucket);
  }
  error_set::Result<void, error_set::StoreError> load(MutableBucket& bucket, bool strict = false) {
    return run([](std::filesystem::path folder, MutableBucket* bucket, bool strict)
                   -> base::Task<error_set::Result<void, error_set::StoreError>> {
      auto guard = co_await bucket->lock.write();
      co_return co_await load_mutable_bucket(folder, 0x12, 0x34, *bucket, strict);
    }(dir_.path(), &bucket, strict));
  }
  TempDir dir_;
};

TEST_F(MutableBucketLoad, EmptyFilesLoadEmptyAndStay) {
  for (std::size_t trailing : {std::size_t{0}, std::size_t{83}}) {
    write_bytes(path(), bucket_file(3, 0, {}, trailing));
    MutableBucket bucket;
    ASSERT_TRUE(load(bucket));
    EXPECT_TRUE(bucket.loaded);
    EXPECT_EQ(bucket.version, 3u);
    EXPECT_EQ(growvec_len(bucket.table.records), 0u);
    EXPECT_TRUE(std::filesystem::exists(path()));
  }
  std::filesystem::remove(path());
  MutableBucket missing;
  ASSERT_TRUE(load(missing));
  EXPECT_TRUE(missing.loaded);
  EXPECT_EQ(missing.version, 3u);
}

TEST_F(MutableBucketLoad, EntriesLoadInBothPhasesAlike) {
  for (std::size_t n : {std::size_t{2}, std::size_t{3600}}) {
    const auto entries = many_entries(n);
    write_bytes(path(), bucket_file(3, static_cast<std::uint32_t>(n), entries, 50));
    ASSERT_EQ(std::filesystem::file_size(path()) > MUTABLE_BUCKET_FIRST_READ, n == 3600);
    MutableBucket bucket;
    ASSERT_TRUE(load(bucket));
    ASSERT_EQ(growvec_len(bucket.table.records), n);
    auto expected = entries;
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return base::compare_mutable_records(a, b) < 0; });
    const auto loaded = entries_in_key_order(bucket);
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_entry(loaded[i], expected[i])) << i;
  }
}

TEST_F(MutableBucketLoad, CorruptFilesAreSetAsideWithAWarning) {
  auto unsorted = bucket_file(3, 2, {entry(1, 2, 3), entry(1, 2, 4)});
  std::swap(unsorted[16], unsorted[20]);  // the order table lists the entries the wrong way round
  auto out_of_range = bucket_file(3, 2, {entry(1, 2, 3), entry(1, 2, 4)});
  out_of_range[16] = 9;
  auto fifteen = bucket_file(3, 0, {});
  fifteen.resize(15);
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  const Case cases[] = {
      {fifteen, "file size 15 smaller than header size 16"},
      {bucket_file(3, 3, {entry(1, 2, 3), entry(1, 2, 4)}),
       "mutable store bucket header has invalid count 3 when expecting 2"},
      {unsorted, "mutable store bucket index does not list its entries in key order"},
      {out_of_range, "mutable store bucket index does not list its entries in key order"},
  };
  for (const auto& c : cases) {
    write_bytes(path(), c.bytes);
    testing::LogCapture logs;
    MutableBucket bucket;
    ASSERT_TRUE(load(bucket));
    EXPECT_TRUE(bucket.loaded);
    EXPECT_EQ(bucket.version, 3u);
    EXPECT_EQ(growvec_len(bucket.table.records), 0u);
    const std::string warning = fmt::format(
        "Resetting corrupt mutable bucket {} after deserialize failure: {}. Bucket lookup state lost; entries "
        "repopulate from the immutable store / remote on next sync.",
        path().string(), c.reason);
    EXPECT_EQ(logs.count(base::LogLevel::Warn, warning), 1u) << c.reason;
    EXPECT_FALSE(std::filesystem::exists(path()));
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(path().parent_path())) {
      if (entry.path().filename().string().starts_with("corrupt.index_34.")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u) << c.reason;
    EXPECT_EQ(read_bytes(aside[0]), c.bytes);
    std::filesystem::remove(aside[0]);
  }
}

TEST_F(MutableBucketLoad, StrictLoadFailsOnACorruptFileAndKeepsIt) {
  const auto bytes = bucket_file(3, 3, {entry(1, 2, 3), entry(1, 2, 4)});
  write_bytes(path(), bytes);
  MutableBucket bucket;
  auto loaded = load(bucket, true);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            fmt::format("corrupt mutable store bucket {}: mutable store bucket header has invalid count 3 when "
                        "expecting 2",
                        path().string()));
  EXPECT_FALSE(bucket.loaded);
  EXPECT_EQ(read_bytes(path()), bytes);
}

TEST_F(MutableBucketLoad, NewerVersionFailsAndLeavesTheFile) {
  const auto bytes = bucket_file(4, 1, {entry(1, 2, 3)});
  write_bytes(path(), bytes);
  MutableBucket bucket;
  auto loaded = load(bucket);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "Failed to deserialize storage bucket: Incompatible store version encountered, please update your client "
            "to the latest version");
  EXPECT_FALSE(bucket.loaded);
  EXPECT_EQ(read_bytes(path()), bytes);
}

TEST_F(MutableBucketLoad, WriteThenLoadGivesTheSameBucket) {
  auto bucket = std::make_shared<MutableBucket>();
  for (std::uint8_t tag : {9, 3, 7, 1}) {
    const auto e = entry(0x12, 0x34, tag);
    const auto found = base::growvec_search(bucket->table, e.key, e.qualifier);
    base::sorted_table_add(bucket->table, found.position, e);
  }
  std::atomic<std::uint8_t> dirty{0};
  ASSERT_TRUE(run(write_bucket_file(path(), 3, bucket, dirty)));
  EXPECT_FALSE(std::filesystem::exists(path().string() + ".tmp"));
  EXPECT_EQ(std::filesystem::file_size(path()), 16u + 84u * 4);

  MutableBucket again;
  ASSERT_TRUE(load(again));
  const auto a = entries_in_key_order(*bucket);
  const auto b = entries_in_key_order(again);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(same_entry(a[i], b[i]));
  EXPECT_EQ(dirty.load(), 0);
}

TEST_F(MutableBucketLoad, AFailedWriteKeepsTheOldFileAndMarksTheBucketDirtyAgain) {
  auto bucket = std::make_shared<MutableBucket>();
  const auto e = entry(0x12, 0x34, 1);
  base::sorted_table_add(bucket->table, 0, e);
  std::atomic<std::uint8_t> dirty{0};
  // The temporary name is taken by a directory: the write cannot even start.
  std::filesystem::create_directories(path().string() + ".tmp");
  write_bytes(path(), {0xAA});
  auto written = run(write_bucket_file(path(), 3, bucket, dirty));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("writing mutable store bucket"), std::string::npos);
  EXPECT_EQ(dirty.load(), 1);
  EXPECT_EQ(read_bytes(path()), std::vector<std::uint8_t>{0xAA});
}

TEST(MutableBucketWrite, RefusesMismatchedTables) {
  TempDir dir;
  auto bucket = std::make_shared<MutableBucket>();
  growvec_push(bucket->table.records, entry(1, 1, 1));
  std::atomic<std::uint8_t> dirty{0};
  auto written = run(write_bucket_file(dir / "index_00", 3, bucket, dirty));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "mutable store bucket entry and index count mismatch");
  EXPECT_FALSE(std::filesystem::exists(dir / "index_00"));
}

}  // namespace
}  // namespace murv::storage
