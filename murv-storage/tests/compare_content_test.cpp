#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "murv-storage/src/fragment/compare_content.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/tests/write_test_support.hpp"

namespace murv::storage {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

class CompareContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("murv-compare-{}-{}", ::getpid(), counter_++);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::shared_ptr<FileHashCache> file_of(const std::vector<std::uint8_t>& content, const std::string& name = "file") {
    fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    auto cache = std::make_shared<FileHashCache>();
    cache->path = path.string();
    return cache;
  }

  // Stores `content` and answers its Address.
  Address stored(const std::vector<std::uint8_t>& content, WriteOptions options = {}) {
    auto result = run(store_buffer(target_of(store_), options, bytes_of(content)));
    EXPECT_TRUE(result);
    return result->address;
  }

  ContentComparison compare(const Address& address, std::shared_ptr<FileHashCache> cache,
                            std::optional<std::uint64_t> size = std::nullopt) {
    auto answer = run(compare_file_with_content(store_, nullptr, partition_of(7), address, size, std::move(cache)));
    EXPECT_TRUE(answer) << answer.error().message();
    return answer ? *answer : ContentComparison::Unreadable;
  }

  fs::path dir_;
  static inline int counter_ = 0;
  std::shared_ptr<InstrumentedStore> store_ = std::make_shared<InstrumentedStore>();
};

TEST_F(CompareContentTest, DecidesBySizeAndByWholeHashesFirst) {
  auto small = random_bytes(0x8000, 1);
  Address small_address = stored(small);
  EXPECT_EQ(compare(small_address, file_of(small)), ContentComparison::Same);
  EXPECT_EQ(store_->metadata_calls.load(), 0);  // hashed whole, the store not asked

  auto changed = small;
  changed[100] ^= 1;
  EXPECT_EQ(compare(small_address, file_of(changed, "changed")), ContentComparison::Different);
  EXPECT_EQ(compare(small_address, file_of(small, "sized"), small.size() + 1), ContentComparison::Different);

  EXPECT_EQ(compare(Address{}, file_of({}, "empty")), ContentComparison::Same);
  EXPECT_EQ(compare(small_address, file_of({}, "empty2")), ContentComparison::Different);

  auto medium = random_bytes(0x8001, 2);
  EXPECT_EQ(compare(stored(medium), file_of(medium, "medium")), ContentComparison::Same);
  EXPECT_EQ(store_->metadata_calls.load(), 1);

  auto missing = std::make_shared<FileHashCache>();
  missing->path = (dir_ / "missing").string();
  EXPECT_EQ(compare(small_address, missing), ContentComparison::Unreadable);
}

struct ListCase {
  const char* name;
  std::size_t size;
  std::uint64_t fixed_chunk_size;
};

TEST_F(CompareContentTest, LargeFilesAreComparedChunkByChunkAgainstTheStoredList) {
  const ListCase cases[] = {
      {"content-defined", 3'000'000, 0},
      {"fixed chunks", 1'000'000, 100'000},
      // More chunks than one list holds: the last sublist is as short as one chunk.
      {"split list with a one-entry sublist", 6554 * 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = random_bytes(c.size, c.size);
    Address address = stored(content, WriteOptions{.fixed_chunk_size = c.fixed_chunk_size});
    EXPECT_EQ(compare(address, file_of(content, "same")), ContentComparison::Same);
    for (std::size_t at : {std::size_t{10}, c.size / 2, c.size - 1}) {
      auto changed = content;
      changed[at] ^= 0x40;
      EXPECT_EQ(compare(address, file_of(changed, "changed")), ContentComparison::Different) << at;
    }
  }
}

TEST_F(CompareContentTest, WithoutTheStoredListTheAddressOfAWriteDecides) {
  auto content = random_bytes(2'000'000, 3);
  // Content-defined chunking gives the address a write of the file would give.
  Address cut_by_content = run(store_buffer(target_of(MemoryImmutableStore::create()), WriteOptions{}, bytes_of(content)))->address;
  Address cut_fixed = run(store_buffer(target_of(MemoryImmutableStore::create()),
                                       WriteOptions{.fixed_chunk_size = 100'000}, bytes_of(content)))->address;
  EXPECT_EQ(compare(cut_by_content, file_of(content, "a")), ContentComparison::Same);
  EXPECT_EQ(compare(cut_fixed, file_of(content, "b")), ContentComparison::NotMatched);
  EXPECT_EQ(run(store_->entry_count()), 0u);
}

TEST_F(CompareContentTest, HashesAreKeptForLaterComparisonsOfTheFile) {
  auto content = random_bytes(0x7000, 4);
  auto cache = file_of(content);
  Address address = stored(content);
  EXPECT_EQ(compare(address, cache), ContentComparison::Same);
  ASSERT_TRUE(cache->whole_hash.get());
  fs::remove(cache->path);
  // The size is still asked first, so a deleted file reads as unreadable; with the hash kept,
  // the whole-hash comparison itself no longer reads the file.
  EXPECT_EQ(run(compare_whole_hash(*cache, content.size(), address.hash)), ContentComparison::Same);
  EXPECT_EQ(run(compare_whole_hash(*cache, content.size(), Hash{})), ContentComparison::Different);

  auto large = random_bytes(1'000'000, 5);
  auto large_cache = file_of(large, "large");
  auto hashed = run(compare_address_hash(*large_cache, Hash{}, WriteOptions{}, target_of(MemoryImmutableStore::create())));
  ASSERT_TRUE(hashed);
  EXPECT_EQ(*hashed, ContentComparison::NotMatched);
  ASSERT_TRUE(large_cache->address_hash.get());
  fs::remove(large_cache->path);
  auto again = run(compare_address_hash(*large_cache, *large_cache->address_hash.get(), WriteOptions{},
                                        target_of(MemoryImmutableStore::create())));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, ContentComparison::Same);

  auto unreadable = std::make_shared<FileHashCache>();
  unreadable->path = (dir_ / "gone").string();
  EXPECT_EQ(*run(compare_address_hash(*unreadable, Hash{}, WriteOptions{}, target_of(MemoryImmutableStore::create()))),
            ContentComparison::Unreadable);
}

}  // namespace
}  // namespace murv::storage
