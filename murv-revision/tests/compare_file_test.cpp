#include <gtest/gtest.h>

#include "murv-revision/src/object/compare_file.hpp"
#include "murv-revision/tests/revision_test_support.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"

namespace murv::revision {
namespace {

using storage::testing::write_bytes;
using testing::memory_repository;
using testing::random_bytes;
using testing::run_in_call;
using testing::TempDir;

class CompareFileTest : public ::testing::Test {
 protected:
  Address stored_file(const std::filesystem::path& path) {
    return run_in_call(store_file(repository, path, storage::Context{},
                                  object_write_options(*repository, ObjectKind::FileContent)))
        .value();
  }
  ContentComparison compare(const std::filesystem::path& path, Address address,
                            std::optional<std::uint64_t> expected_size = std::nullopt, KnownHash known = {}) {
    auto answer = run_in_call(compare_file_with_object(repository, expected_size, path, known, address));
    EXPECT_TRUE(answer) << answer.error().debug_text();
    return answer.value_or(ContentComparison::FileUnreadable);
  }

  TempDir dir;
  RepositoryContextHandle repository = memory_repository();
};

TEST_F(CompareFileTest, UnchangedAndChangedFilesAroundTheThresholds) {
  for (std::size_t size : {std::size_t{1}, std::size_t{32768}, std::size_t{0x40000}, std::size_t{0x40001},
                           std::size_t{3'000'000}}) {
    const auto path = dir / ("file-" + std::to_string(size));
    auto content = random_bytes(size, static_cast<std::uint32_t>(size));
    write_bytes(path, content);
    const Address address = stored_file(path);
    EXPECT_EQ(compare(path, address, size), ContentComparison::Same) << size;
    EXPECT_EQ(compare(path, address, size + 1), ContentComparison::Different) << size;

    content[size / 2] ^= 0x5A;
    write_bytes(path, content);
    EXPECT_EQ(compare(path, address), ContentComparison::Different) << size;
  }
}

TEST_F(CompareFileTest, EmptyAndMissingFiles) {
  const auto empty = dir / "empty";
  write_bytes(empty, {});
  EXPECT_EQ(compare(empty, Address{}), ContentComparison::Same);
  const auto other = dir / "other";
  write_bytes(other, {1});
  EXPECT_EQ(compare(empty, stored_file(other)), ContentComparison::Different);
  EXPECT_EQ(compare(other, Address{}), ContentComparison::Different);
  EXPECT_EQ(compare(dir / "missing", stored_file(other)), ContentComparison::FileUnreadable);
}

TEST_F(CompareFileTest, AKnownHashDecidesSmallFilesOnly) {
  for (std::size_t size : {std::size_t{32768}, std::size_t{32769}}) {
    const auto path = dir / ("known-" + std::to_string(size));
    write_bytes(path, random_bytes(size, 5));
    const Address address = stored_file(path);
    // The file changes but the caller's hash says it did not: a small file is taken at its word.
    write_bytes(path, random_bytes(size, 6));
    const auto answer = compare(path, address, std::nullopt, KnownHash{address.hash, 0});
    EXPECT_EQ(answer, size <= kKnownHashLimit ? ContentComparison::Same : ContentComparison::Different) << size;
    // An invalid known hash is ignored.
    EXPECT_EQ(compare(path, address, std::nullopt, KnownHash{address.hash, 1}), ContentComparison::Different);
  }
}

TEST_F(CompareFileTest, AnUnusableListFallsBackToTheFileAddress) {
  const std::size_t size = 600000;
  const auto path = dir / "listed";
  write_bytes(path, random_bytes(size, 8));
  // A list whose offsets decrease cannot be walked chunk by chunk.
  std::vector<std::uint8_t> payload(2 * storage::kFragmentListEntrySize);
  storage::write_list_entry(payload.data(), {storage::Hash{1}, 300000});
  storage::write_list_entry(payload.data() + storage::kFragmentListEntrySize, {storage::Hash{2}, 0});
  const Address list{storage::blake3_hash(payload), storage::Context{}};
  storage::Fragment header{storage::fragment_flags::kFragmentList, static_cast<std::uint32_t>(payload.size()), size};
  ASSERT_TRUE(run_in_call(repository->immutable_store->put(repository->partition, list, header,
                                                           storage::Bytes::copy_of(payload), true)));
  EXPECT_EQ(compare(path, list), ContentComparison::AddressDiffers);
}

}  // namespace
}  // namespace murv::revision
