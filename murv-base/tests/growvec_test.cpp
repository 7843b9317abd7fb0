#include "murv-base/src/allocator/growvec/growvec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "murv-base/src/allocator/allocator.hpp"

namespace murv::base {
namespace {

using Small = GrowVec<std::uint32_t, 4>;
using Order256 = GrowVec<std::uint32_t, 256>;

template <typename V>
V filled(std::size_t n) {
  V v;
  for (std::size_t i = 0; i < n; ++i) growvec_push(v, static_cast<typename V::value_type>(i));
  return v;
}

std::vector<std::size_t> range_sizes(const ByteRanges& ranges) {
  std::vector<std::size_t> sizes;
  for (auto range : ranges) sizes.push_back(range.size());
  return sizes;
}

TEST(GrowVecShape, WithLenMakesChunksOnTheBoundaries) {
  struct Case {
    std::size_t n;
    std::vector<std::size_t> ranges;  // byte sizes, one per chunk
  };
  const Case cases[] = {
      {0, {}},
      {1, {4}},
      {4, {16}},
      {5, {16, 4}},
      {8, {16, 16}},
      {11, {16, 16, 12}},
  };
  for (const Case& c : cases) {
    Small v = growvec_with_len<Small>(c.n);
    EXPECT_EQ(growvec_len(v), c.n) << c.n;
    EXPECT_EQ(range_sizes(growvec_chunk_bytes(v)), c.ranges) << c.n;
  }
}

TEST(GrowVecShape, PartlyUsedLastChunkOfWithLenIsZeroed) {
  Small v = growvec_with_len<Small>(7);
  for (std::size_t i = 4; i < 7; ++i) EXPECT_EQ(growvec_get(v, i), 0u) << i;
}

TEST(GrowVecShape, ByteViewsOf300ItemNumbers) {
  Order256 v = filled<Order256>(300);
  EXPECT_EQ(range_sizes(growvec_chunk_bytes(v)), (std::vector<std::size_t>{1024, 176}));
  auto writable = growvec_chunk_bytes_mut(v);
  EXPECT_EQ(range_sizes(ByteRanges(writable.begin(), writable.end())), (std::vector<std::size_t>{1024, 176}));
}

TEST(GrowVecShape, PushFillsTheLastChunkThenOpensANewOne) {
  Small v;
  for (std::uint32_t i = 0; i < 9; ++i) {
    growvec_push(v, i * 10);
    EXPECT_EQ(growvec_len(v), i + 1);
    EXPECT_EQ(growvec_chunk_bytes(v).size(), i / 4 + 1);
  }
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(growvec_get(v, i), i * 10);
}

TEST(GrowVecShape, ItemsNeverMoveWhenTheVectorGrows) {
  Small v = filled<Small>(3);
  const std::uint32_t* first = &growvec_get(v, 0);
  for (std::uint32_t i = 0; i < 1000; ++i) growvec_push(v, i);
  EXPECT_EQ(first, &growvec_get(v, 0));
}

TEST(GrowVecInsert, MatchesAContiguousVectorOverManyChunks) {
  std::mt19937 random(7);
  Small v;
  std::vector<std::uint32_t> model;
  for (std::uint32_t i = 0; i < 500; ++i) {
    std::size_t index = std::uniform_int_distribution<std::size_t>(0, model.size())(random);
    growvec_insert(v, index, i);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(index), i);
  }
  EXPECT_EQ(growvec_to_vec(v), model);
}

TEST(GrowVecInsert, AtZeroShiftsAcrossThreeChunks) {
  Small v = filled<Small>(9);  // two full chunks and one item in a third
  growvec_insert(v, 0, 100);
  EXPECT_EQ(growvec_to_vec(v), (std::vector<std::uint32_t>{100, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(GrowVecInsert, AtTheLengthActsAsPush) {
  Small v = filled<Small>(4);
  growvec_insert(v, 4, 42);
  EXPECT_EQ(growvec_to_vec(v), (std::vector<std::uint32_t>{0, 1, 2, 3, 42}));
  EXPECT_EQ(growvec_chunk_bytes(v).size(), 2u);
}

TEST(GrowVecInsert, IntoTheLastSlotOfAChunk) {
  Small v = filled<Small>(8);
  growvec_insert(v, 3, 77);
  EXPECT_EQ(growvec_to_vec(v), (std::vector<std::uint32_t>{0, 1, 2, 77, 3, 4, 5, 6, 7}));
}

TEST(GrowVecDeath, InsertBeyondTheLengthStops) {
  Small v = filled<Small>(5);
  EXPECT_DEATH(growvec_insert(v, 6, 1), "insertion index \\(is 6\\) should be <= len \\(is 5\\)");
}

TEST(GrowVecDeath, GetAtOrPastTheLengthStops) {
  // Index 5 lies inside the allocated last chunk: it must still be refused.
  Small v = filled<Small>(5);
  EXPECT_DEATH(growvec_get(v, 5), "index out of bounds: the len is 5 but the index is 5");
  EXPECT_DEATH(growvec_get_mut(v, 9), "index out of bounds: the len is 5 but the index is 9");
  Small empty;
  EXPECT_DEATH(growvec_get(empty, 0), "index out of bounds: the len is 0 but the index is 0");
}

TEST(GrowVecRead, IterAndToVecGiveTheItemsInOrder) {
  for (std::size_t n : {0, 1, 4, 5, 13}) {
    Small v = filled<Small>(n);
    std::vector<std::uint32_t> seen;
    for (std::uint32_t item : growvec_iter(v)) seen.push_back(item);
    std::vector<std::uint32_t> expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = static_cast<std::uint32_t>(i);
    EXPECT_EQ(seen, expected) << n;
    EXPECT_EQ(growvec_to_vec(v), expected) << n;
  }
}

TEST(GrowVecRead, WritesThroughGetMutAndMutableViewsAreSeen) {
  Small v = filled<Small>(6);
  growvec_get_mut(v, 5) = 99;
  auto ranges = growvec_chunk_bytes_mut(v);
  ranges[0][0] = std::byte{0xFF};  // low byte of item 0 (little-endian)
  EXPECT_EQ(growvec_get(v, 5), 99u);
  EXPECT_EQ(growvec_get(v, 0), 0xFFu);
}

TEST(GrowVecOwnership, ChunksGoBackToTheChunkAllocator) {
  if (select_allocator().system) GTEST_SKIP() << "chunks come from the system heap";
  HeapUsage before = chunk_heap_usage();
  {
    Order256 v = filled<Order256>(600);  // three chunks of 1024 bytes
    HeapUsage during = chunk_heap_usage();
    EXPECT_EQ(during.blocks - before.blocks, 3);
    EXPECT_EQ(during.bytes - before.bytes, 3 * 1024);
    Order256 moved = std::move(v);
    EXPECT_EQ(growvec_len(v), 0u);
    EXPECT_EQ(growvec_len(moved), 600u);
    moved = growvec_with_len<Order256>(1);
    EXPECT_EQ(chunk_heap_usage().blocks - before.blocks, 1);
  }
  EXPECT_EQ(chunk_heap_usage().blocks, before.blocks);
  EXPECT_EQ(chunk_heap_usage().bytes, before.bytes);
}

std::vector<std::byte> item_bytes(std::size_t items) {
  std::vector<std::byte> bytes(items * 4);
  for (std::size_t i = 0; i < items; ++i) {
    std::uint32_t value = static_cast<std::uint32_t>(1000 + i);
    std::memcpy(bytes.data() + 4 * i, &value, 4);
  }
  return bytes;
}

TEST(GrowVecReadFrom, CopiesItemsAndAdvancesTheCursor) {
  for (std::size_t n : {0, 1, 4, 7, 12}) {
    std::vector<std::byte> bytes = item_bytes(n + 2);  // two items more than asked
    std::span<const std::byte> cursor(bytes);
    auto v = growvec_read_from<Small>(cursor, n);
    ASSERT_TRUE(v.has_value()) << n;
    EXPECT_EQ(cursor.size(), 8u) << n;
    EXPECT_EQ(cursor.data(), bytes.data() + 4 * n) << n;
    ASSERT_EQ(growvec_len(*v), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(growvec_get(*v, i), 1000 + i) << n;
    EXPECT_EQ(growvec_chunk_bytes(*v).size(), (n + 3) / 4) << n;
  }
}

TEST(GrowVecReadFrom, ShortInputFailsConsumesTheCursorAndKeepsNoChunk) {
  struct Case {
    std::size_t items;
    std::size_t bytes;
  };
  const Case cases[] = {
      {7, 27},  // one byte short in the last, partial chunk
      {8, 31},  // one byte short in the last, full chunk
      {8, 10},  // short in the first chunk
      {1, 0},
  };
  for (const Case& c : cases) {
    HeapUsage before = chunk_heap_usage();
    std::vector<std::byte> bytes = item_bytes(c.items);
    std::span<const std::byte> cursor(bytes.data(), c.bytes);
    auto v = growvec_read_from<Small>(cursor, c.items);
    ASSERT_FALSE(v.has_value()) << c.items << "/" << c.bytes;
    EXPECT_EQ(v.error().kind, IoError::Kind::unexpected_eof);
    EXPECT_EQ(v.error().message(), "failed to fill whole buffer");
    EXPECT_TRUE(cursor.empty());
    EXPECT_EQ(chunk_heap_usage().blocks, before.blocks);
  }
}

TEST(GrowVecChain, BytesLeftCountsWhatTheChainHasNotHandedOut) {
  Small order = growvec_with_len<Small>(6);
  GrowVec<std::uint64_t, 2> records = growvec_with_len<GrowVec<std::uint64_t, 2>>(3);
  FillChain chain;
  for (auto r : growvec_chunk_bytes_mut(order)) chain.ranges.push_back(r);
  for (auto r : growvec_chunk_bytes_mut(records)) chain.ranges.push_back(r);
  EXPECT_EQ(growvec_bytes_left(chain), 6 * 4 + 3 * 8u);
  fill_chain_advance(chain, 10);  // part of the first range
  EXPECT_EQ(growvec_bytes_left(chain), 38u);
  EXPECT_EQ(fill_chain_next(chain).size(), 6u);
  fill_chain_advance(chain, 6 + 8 + 3);  // into the first record range
  EXPECT_EQ(growvec_bytes_left(chain), 21u);
  EXPECT_EQ(fill_chain_next(chain).size(), 13u);
  fill_chain_advance(chain, 21);
  EXPECT_EQ(growvec_bytes_left(chain), 0u);
  EXPECT_TRUE(fill_chain_next(chain).empty());
}

}  // namespace
}  // namespace murv::base
