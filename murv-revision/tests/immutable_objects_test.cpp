#include <gtest/gtest.h>

#include "murv-revision/src/object/immutable_objects.hpp"
#include "murv-revision/tests/revision_test_support.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"

namespace murv::revision {
namespace {

using storage::Bytes;
using storage::ContentRange;
using storage::testing::read_bytes;
using storage::testing::write_bytes;
using testing::memory_repository;
using testing::random_bytes;
using testing::run_in_call;
using testing::TempDir;

class ObjectTest : public ::testing::Test {
 protected:
  Address store(const std::vector<std::uint8_t>& content, ObjectKind kind = ObjectKind::MetadataBlob) {
    auto stored = run_in_call(store_blob(repository, storage::Context{}, Bytes::copy_of(content),
                                         object_write_options(*repository, kind)));
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().debug_text());
    return stored.value_or(Address{});
  }
  storage::Fragment header_of(const Address& address) {
    auto got = run_in_call(repository->immutable_store->get(repository->partition, address));
    EXPECT_TRUE(got);
    return got ? got->header : storage::Fragment{};
  }

  TempDir dir;
  RepositoryContextHandle repository = memory_repository();
};

TEST_F(ObjectTest, RoundTripsAtTheFragmentThreshold) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{0x40000}, std::size_t{0x40001},
                           std::size_t{3 * 0x40000 + 5}}) {
    const auto content = random_bytes(size, static_cast<std::uint32_t>(size));
    const Address address = store(content);
    if (size == 0) {
      EXPECT_TRUE(storage::is_zero_hash(address.hash)) << "nothing stored; the zero hash reads as empty";
    } else {
      EXPECT_EQ(header_of(address).is_fragment_list(), size > 0x40000) << size;
      EXPECT_EQ(address.hash == storage::blake3_hash(content), size <= 0x40000) << size;
    }

    auto whole = run_in_call(read_object(repository, address));
    ASSERT_TRUE(whole) << size << whole.error().debug_text();
    EXPECT_TRUE(std::equal(content.begin(), content.end(), whole->data(), whole->data() + whole->size()));
    EXPECT_EQ(whole->size(), size);

    std::vector<std::uint8_t> buffer(size);
    ASSERT_TRUE(run_in_call(read_into(repository, address, std::nullopt, std::nullopt,
                                      object_read_options(*repository), buffer)));
    EXPECT_EQ(buffer, content) << size;

    const auto target = dir / ("object-" + std::to_string(size));
    write_bytes(target, {1, 2, 3});
    auto written = run_in_call(read_to_file(repository, target, address));
    ASSERT_TRUE(written) << size << written.error().debug_text();
    EXPECT_EQ(read_bytes(target), content) << size;
    EXPECT_FALSE(std::filesystem::exists(dir / ("object-" + std::to_string(size) + ".~murvtemp")));
  }
}

TEST_F(ObjectTest, StatePartsAreCutIntoFixedPieces) {
  const auto content = random_bytes(600000, 3);
  const Address address = store(content, ObjectKind::StatePart);
  auto list = run_in_call(repository->immutable_store->get(repository->partition, address));
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->header.is_fragment_list());
  ASSERT_EQ(list->payload.size(), 3 * storage::kFragmentListEntrySize);
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < 3; ++i) {
    offsets.push_back(storage::read_list_entry(list->payload.data() + i * storage::kFragmentListEntrySize).offset_content);
  }
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 262144, 524288}));
  EXPECT_EQ(list->header.flags & storage::fragment_flags::kLocalCache, storage::fragment_flags::kLocalCache);
  EXPECT_EQ(list->header.flags & storage::fragment_flags::kHeaderBit17, 0u);

  const Address record = store(random_bytes(320, 4), ObjectKind::StateDataRecord);
  EXPECT_NE(header_of(record).flags & storage::fragment_flags::kHeaderBit17, 0u);
  const Address file_part = store(random_bytes(100, 5), ObjectKind::FileContent);
  EXPECT_EQ(header_of(file_part).flags & storage::fragment_flags::kLocalCache, 0u);
}

TEST_F(ObjectTest, RangesAndLimits) {
  const auto content = random_bytes(100, 9);
  const Address address = store(content);
  struct Case {
    ContentRange range;
    std::size_t length;
  };
  for (const Case c : {Case{{10, 1000}, 90}, Case{{100, 200}, 0}, Case{{150, 160}, 0}, Case{{50, 40}, 0},
                       Case{{0, 100}, 100}}) {
    auto part = run_in_call(read_object(repository, address, c.range));
    ASSERT_TRUE(part);
    ASSERT_EQ(part->size(), c.length) << c.range.start;
    if (c.length) {
      EXPECT_EQ(part->data()[0], content[c.range.start]);
    }
  }
  std::vector<std::uint8_t> wrong(990);
  auto mismatch = run_in_call(
      read_into(repository, address, ContentRange{10, 1000}, std::nullopt, object_read_options(*repository), wrong));
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().message().find("unexpected size: slice 990 vs range 90"), std::string::npos)
      << mismatch.error().message();

  EXPECT_TRUE(run_in_call(read_object(repository, address, std::nullopt, 100)));
  auto over = run_in_call(read_object(repository, address, std::nullopt, 99));
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().holds<error_set::Oversized>());
  EXPECT_NE(over.error().message().find("fragment size_content 100 exceeds caller-supplied max 99"),
            std::string::npos);
  EXPECT_NE(over.error().debug_text().find("reading immutable data"), std::string::npos);

  // A range past the end still gives its empty file.
  const auto target = dir / "past-end";
  ASSERT_TRUE(run_in_call(read_to_file(repository, target, address, ContentRange{500, 600})));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST_F(ObjectTest, FixedRecords) {
  storage::Address zero{};
  zero.context[3] = 7;  // the context half does not matter
  repository->immutable_store = nullptr;  // nothing may be asked
  auto empty = run_in_call(read_blob<kTreeHeaderSize>(repository, zero, object_read_options(*repository)));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (std::array<std::uint8_t, kTreeHeaderSize>{}));
  repository = memory_repository();

  const auto record = random_bytes(kBranchHeadRecordSize, 1);
  auto exact = run_in_call(read_blob<kBranchHeadRecordSize>(repository, store(record), object_read_options(*repository)));
  ASSERT_TRUE(exact);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), exact->begin()));

  auto larger = run_in_call(
      read_blob<kBranchHeadRecordSize>(repository, store(random_bytes(65, 2)), object_read_options(*repository)));
  ASSERT_FALSE(larger);
  EXPECT_TRUE(larger.error().holds<error_set::Oversized>());
  auto shorter = run_in_call(
      read_blob<kBranchHeadRecordSize>(repository, store(random_bytes(63, 2)), object_read_options(*repository)));
  ASSERT_FALSE(shorter);
  EXPECT_NE(shorter.error().message().find("unexpected size"), std::string::npos) << shorter.error().message();
}

TEST_F(ObjectTest, HashFileGivesStoreFileAddressAndStoresNothing) {
  for (std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{0x40001}, std::size_t{2'000'000}}) {
    const auto path = dir / ("file-" + std::to_string(size));
    write_bytes(path, random_bytes(size, 77));
    auto hashed = run_in_call(hash_file(repository, path, storage::Context{}, object_write_options(*repository, ObjectKind::HashOnly)));
    ASSERT_TRUE(hashed) << hashed.error().debug_text();
    EXPECT_FALSE(run_in_call(query_blob(repository, *hashed))) << size;
    auto stored = run_in_call(store_file(repository, path, storage::Context{}, object_write_options(*repository, ObjectKind::FileContent)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*hashed, *stored) << size;
    EXPECT_EQ(storage::is_zero_hash(stored->hash), size == 0);
    if (size != 0) {
      EXPECT_TRUE(run_in_call(query_blob(repository, *stored))) << size;
    }
  }
  auto missing = run_in_call(hash_file(repository, dir / "missing", storage::Context{}, {}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().debug_text().find("hashing file"), std::string::npos);
}

}  // namespace
}  // namespace murv::revision

#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/object/name_table_object.hpp"

namespace murv::revision {
namespace {

TEST_F(ObjectTest, SeparateNameTablesUpToTheLimit) {
  const std::string text = "alphabetagamma";
  const Address address = store(std::vector<std::uint8_t>(text.begin(), text.end()));
  auto names = run_in_call(read_separate_name_table(repository, address.hash));
  ASSERT_TRUE(names) << names.error().debug_text();
  EXPECT_EQ(names->len(), text.size());
  EXPECT_EQ(names->capacity(), text.size());
  EXPECT_EQ(std::memcmp(names->data(), text.data(), text.size()), 0);

  const Address too_large = store(random_bytes(kNodeNameMaxSize + 1, 12));
  auto refused = run_in_call(read_separate_name_table(repository, too_large.hash));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().holds<error_set::Oversized>());
  EXPECT_NE(refused.error().debug_text().find("Deserialize deprecated name table failed"), std::string::npos);
}

}  // namespace
}  // namespace murv::revision
