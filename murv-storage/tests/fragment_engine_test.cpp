#include <gtest/gtest.h>

#include "murv-storage/src/fragment/chunk_boundaries.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/tests/write_test_support.hpp"

namespace murv::storage {
namespace {

using namespace test_support;

// The top list of stored content, read back from the store, and the fragments it names.
struct StoredTree {
  Fragment root_header;
  std::vector<FragmentListEntry> entries;
};

GetAnswer fetch(ImmutableStoreInterface& store, const Partition& partition, const Address& address) {
  auto answer = run(store.get(partition, address));
  EXPECT_TRUE(answer) << address_text(address);
  return answer ? *answer : GetAnswer{};
}

std::vector<FragmentListEntry> entries_of(const Bytes& payload) {
  std::vector<FragmentListEntry> entries;
  for (std::size_t offset = 0; offset + kFragmentListEntrySize <= payload.size(); offset += kFragmentListEntrySize) {
    entries.push_back(read_list_entry(payload.data() + offset));
  }
  return entries;
}

// The list a write of `content` cut at `ranges` must produce: hash and absolute offset of each.
std::vector<FragmentListEntry> expected_entries(const std::vector<std::uint8_t>& content,
                                                const std::vector<ChunkRange>& ranges) {
  std::vector<FragmentListEntry> entries;
  for (const auto& r : ranges) {
    entries.push_back({blake3_hash(std::span(content).subspan(r.start, r.end - r.start)), r.start});
  }
  return entries;
}

TEST(StoreBuffer, ContentOfOneFragmentIsStoredWithoutAList) {
  auto store = MemoryImmutableStore::create();
  auto content = random_bytes(FRAGMENT_SIZE_THRESHOLD, 1);
  WriteTarget target = target_of(store, context_of(3));
  WriteOptions options{.local_cache = true};
  auto result = run(store_buffer(target, options, bytes_of(content)));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->address, (Address{blake3_hash(content), context_of(3)}));
  EXPECT_EQ(result->size_content, FRAGMENT_SIZE_THRESHOLD);
  EXPECT_TRUE(result->stored_local);
  EXPECT_FALSE(result->deduplicated);
  auto stored = fetch(*store, target.partition, result->address);
  EXPECT_FALSE(stored.header.is_fragment_list());
  EXPECT_EQ(stored.header.flags & 0xFFFF0000, fragment_flags::kLocalCache);
  EXPECT_EQ(run(store->entry_count()), 1u);
}

struct ListCase {
  const char* name;
  std::size_t size;
  std::uint64_t fixed_chunk_size;
};

TEST(StoreBuffer, LargerContentIsAListOfItsChunksInTheirLayout) {
  const ListCase cases[] = {
      {"one byte over, fixed", FRAGMENT_SIZE_THRESHOLD + 1, FRAGMENT_SIZE_THRESHOLD},
      {"one byte over, content-defined", FRAGMENT_SIZE_THRESHOLD + 1, 0},
      {"content-defined", 3'000'000, 0},
      {"content-defined, cut on all workers", 21'000'000, 0},
      {"fixed 100,000", 1'000'000, 100'000},
      {"fixed request above the maximum", 1'000'000, 0x100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = MemoryImmutableStore::create();
    auto content = random_bytes(c.size, c.size);
    WriteTarget target = target_of(store, context_of(9));
    WriteOptions options{.fixed_chunk_size = c.fixed_chunk_size, .header_bit_17 = true};
    auto result = run(store_buffer(target, options, bytes_of(content)));
    ASSERT_TRUE(result) << result.error().message();

    auto ranges = chunk_ranges(content, ChunkingMode::from_fixed_chunk_size(c.fixed_chunk_size));
    ASSERT_GE(ranges.size(), 2u);
    auto list = fetch(*store, target.partition, result->address);
    EXPECT_EQ(list.header, (Fragment{fragment_flags::kFragmentList | fragment_flags::kHeaderBit17,
                                     static_cast<std::uint32_t>(40 * ranges.size()), c.size}));
    EXPECT_EQ(result->address.hash, blake3_hash(list.payload.span()));
    EXPECT_EQ(result->address.context, context_of(9));
    EXPECT_EQ(entries_of(list.payload), expected_entries(content, ranges));
    for (const auto& entry : entries_of(list.payload)) {
      auto chunk = fetch(*store, target.partition, Address{entry.hash, context_of(9)});
      EXPECT_FALSE(chunk.header.is_fragment_list());
      EXPECT_EQ(chunk.header.flags & 0xFFFF0000, fragment_flags::kHeaderBit17);
    }
    EXPECT_EQ(run(store->entry_count()), ranges.size() + 1);
  }
}

TEST(StoreBuffer, FixedChunksOfTheMaximumGiveTwoChunksAndAnEightyByteList) {
  auto store = MemoryImmutableStore::create();
  auto content = random_bytes(FRAGMENT_SIZE_THRESHOLD + 1, 2);
  WriteTarget target = target_of(store);
  auto result = run(store_buffer(target, WriteOptions{.fixed_chunk_size = FRAGMENT_SIZE_THRESHOLD}, bytes_of(content)));
  ASSERT_TRUE(result);
  auto list = fetch(*store, target.partition, result->address);
  ASSERT_EQ(list.payload.size(), 80u);
  auto entries = entries_of(list.payload);
  EXPECT_EQ(entries[0].offset_content, 0u);
  EXPECT_EQ(entries[1].offset_content, FRAGMENT_SIZE_THRESHOLD);
  // Offsets are little-endian: 0x40000 is 00 00 04 00 00 00 00 00.
  const std::uint8_t expected_offset[8] = {0, 0, 4, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(list.payload.data() + 72, expected_offset, 8), 0);
}

TEST(StoreBuffer, StoringTheSameContentTwiceWritesNothingNew) {
  auto store = std::make_shared<InstrumentedStore>();
  auto content = random_bytes(2'000'000, 4);
  WriteTarget target = target_of(store);
  auto first = run(store_buffer(target, WriteOptions{}, bytes_of(content)));
  ASSERT_TRUE(first);
  int puts = store->put_calls.load();
  std::uint64_t entries = run(store->entry_count());
  std::uint64_t bytes = store->inner()->payload_bytes();

  auto again_target = target_of(store);
  auto second = run(store_buffer(again_target, WriteOptions{}, bytes_of(content)));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->address, first->address);
  EXPECT_TRUE(second->deduplicated);
  EXPECT_TRUE(second->stored_local);
  EXPECT_EQ(store->put_calls.load(), puts);
  EXPECT_EQ(run(store->entry_count()), entries);
  EXPECT_EQ(store->inner()->payload_bytes(), bytes);
  const auto& counts = *again_target.counts;
  EXPECT_EQ(counts.get(FragmentWriteCounts::fragmentsProduced), counts.get(FragmentWriteCounts::fragmentsDeduplicated));
  EXPECT_EQ(counts.get(FragmentWriteCounts::fragmentsProcessed), 0u);
}

struct EditCase {
  const char* name;
  std::size_t at;        // where the edit is made
  std::size_t inserted;  // bytes put in there
  std::size_t removed;   // bytes taken out there
};

TEST(StoreBuffer, AnEditMovesOnlyTheChunksNearIt) {
  constexpr std::size_t kSize = 4 << 20;
  const EditCase cases[] = {
      {"bytes inserted in front", 0, 1000, 0},
      {"one byte inserted in front", 0, 1, 0},
      {"bytes inserted in the middle", kSize / 2, 5000, 0},
      {"bytes removed in the middle", kSize / 3, 0, 7000},
  };
  auto original = random_bytes(kSize, 21);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = original;
    edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(c.at),
                 edited.begin() + static_cast<std::ptrdiff_t>(c.at + c.removed));
    auto filler = random_bytes(c.inserted, 22);
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(c.at), filler.begin(), filler.end());

    auto store = std::make_shared<InstrumentedStore>();
    ASSERT_TRUE(run(store_buffer(target_of(store, context_of(6)), WriteOptions{}, bytes_of(original))));
    std::size_t before = store->puts.size();
    auto second = run(store_buffer(target_of(store, context_of(6)), WriteOptions{}, bytes_of(edited)));
    ASSERT_TRUE(second) << second.error().message();

    // Every chunk of the edited content whose Address the first write did not store is new.
    auto list = fetch(*store, partition_of(7), second->address);
    std::size_t chunks = entries_of(list.payload).size();
    std::size_t new_chunks = 0;
    for (std::size_t i = before; i < store->puts.size(); ++i) new_chunks += !store->puts[i].second.is_fragment_list();
    ASSERT_GT(chunks, 40u);
    EXPECT_GE(new_chunks, 1u);
    EXPECT_LE(new_chunks, 3u) << "of " << chunks << " chunks";
  }
}

TEST(StoreBuffer, AddressOnlyGivesTheAddressOfARealWriteAndStoresNothing) {
  const std::size_t sizes[] = {100, FRAGMENT_SIZE_THRESHOLD, 1'500'000};
  for (auto size : sizes) {
    SCOPED_TRACE(size);
    auto content = random_bytes(size, size);
    auto dry = MemoryImmutableStore::create();
    auto hashed = run(store_buffer(target_of(dry), WriteOptions{.address_only = true}, bytes_of(content)));
    ASSERT_TRUE(hashed);
    EXPECT_EQ(run(dry->entry_count()), 0u);
    EXPECT_FALSE(hashed->stored_local || hashed->stored_remote || hashed->deduplicated);

    auto real = MemoryImmutableStore::create();
    auto stored = run(store_buffer(target_of(real), WriteOptions{}, bytes_of(content)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(hashed->address, stored->address);
  }
}

TEST(StoreBuffer, EmptyContentIsRefused) {
  auto store = MemoryImmutableStore::create();
  auto single = run(store_buffer(target_of(store), WriteOptions{}, Bytes()));
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message(), "zero size or zero hash buffers can not be stored");

  auto chunked = run(store_content(WriteOptions{}, target_of(store), Bytes()));
  ASSERT_FALSE(chunked);
  EXPECT_EQ(chunked.error().message(), "no chunks were written for 0 bytes of content");

  auto hashed = run(store_buffer(target_of(store), WriteOptions{.address_only = true}, Bytes()));
  ASSERT_TRUE(hashed);
  EXPECT_EQ(hashed->address.hash, blake3_hash({}));
}

TEST(StoreContent, ListsBeyondOneFragmentSplitIntoSublists) {
  struct Case {
    std::size_t chunks;
    std::size_t root_entries;
  };
  const Case cases[] = {{6553, 6553}, {6554, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunks);
    auto store = MemoryImmutableStore::create();
    constexpr std::size_t kChunk = 64;
    auto content = random_bytes(c.chunks * kChunk, c.chunks);
    WriteTarget target = target_of(store, context_of(5));
    auto result = run(store_content(WriteOptions{.fixed_chunk_size = kChunk}, target, bytes_of(content)));
    ASSERT_TRUE(result) << result.error().message();

    auto root = fetch(*store, target.partition, result->address);
    EXPECT_EQ(root.header.size_content, content.size());
    auto entries = entries_of(root.payload);
    ASSERT_EQ(entries.size(), c.root_entries);
    if (c.chunks == 6553) {
      EXPECT_EQ(root.payload.size(), 262'120u);
      continue;
    }
    EXPECT_EQ(entries[0].offset_content, 0u);
    EXPECT_EQ(entries[1].offset_content, 6553 * kChunk);
    auto first = fetch(*store, target.partition, Address{entries[0].hash, context_of(5)});
    auto second = fetch(*store, target.partition, Address{entries[1].hash, context_of(5)});
    EXPECT_TRUE(first.header.is_fragment_list());
    EXPECT_TRUE(second.header.is_fragment_list());
    EXPECT_EQ(first.payload.size(), 262'120u);
    EXPECT_EQ(first.header.size_content, 6553 * kChunk);
    EXPECT_EQ(second.header.size_content, content.size() - 6553 * kChunk);
    auto tail = entries_of(second.payload);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].offset_content, 6553 * kChunk);
    EXPECT_EQ(tail[0].hash, blake3_hash(std::span(content).subspan(6553 * kChunk)));
  }
}

TEST(StoreContent, AFailingChunkFailsTheWriteWithoutAList) {
  auto store = std::make_shared<InstrumentedStore>();
  auto content = random_bytes(1'000'000, 6);
  Hash doomed = blake3_hash(std::span(content).subspan(300'000, 100'000));
  store->fail_put = [doomed](const Address& a, const std::optional<Bytes>&) -> std::optional<StoreError> {
    if (a.hash != doomed) return std::nullopt;
    return error_set::internal_error_from_text<StoreError>("disk on fire");
  };
  WriteTarget target = target_of(store);
  auto result = run(store_content(WriteOptions{.fixed_chunk_size = 100'000}, target, bytes_of(content)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "store put failed: disk on fire");
  // Every other chunk was stored; nothing names them yet.
  EXPECT_EQ(run(store->entry_count()), 9u);
  for (const auto& [address, header] : store->puts) EXPECT_FALSE(header.is_fragment_list());
}

TEST(StoreContent, ListsAreNeverStoredCompressed) {
  auto store = MemoryImmutableStore::create();
  // Highly compressible content makes a list of many equal-looking entries.
  std::vector<std::uint8_t> content(3'000'000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>((i / 4096) & 0xFF);
  WriteTarget target = target_of(store);
  auto result = run(store_content(WriteOptions{.fixed_chunk_size = 4096}, target, bytes_of(content)));
  ASSERT_TRUE(result);
  auto root = fetch(*store, target.partition, result->address);
  EXPECT_EQ(root.header.flags & fragment_flags::kCompressionBits, 0u);
  EXPECT_EQ(root.header.size_payload, 40u * (content.size() / 4096 + 1));
  const auto& counts = *target.counts;
  EXPECT_EQ(counts.get(FragmentWriteCounts::fragmentlists), 1u);
  EXPECT_EQ(counts.get(FragmentWriteCounts::fragmentlistPayloadBytes), root.header.size_payload);
}

}  // namespace
}  // namespace murv::storage
