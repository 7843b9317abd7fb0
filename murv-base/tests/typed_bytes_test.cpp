#include "murv-base/src/types/typed_bytes/typed_bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "murv-base/src/types/typed_bytes/murv_bytes_mut.hpp"

namespace murv::base {
namespace {

std::vector<std::byte> pattern(std::size_t n) {
  std::vector<std::byte> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = std::byte(i + 1);
  return bytes;
}

TEST(TypedBytes, WidensToWholeEntriesWithZeroBytesAfterTheSource) {
  struct Case {
    std::size_t source;
    std::uint64_t entries;
  };
  const Case cases[] = {{0, 0}, {0, 2}, {32, 1}, {64, 3}, {40, 2}};
  for (const Case& c : cases) {
    std::vector<std::byte> source = pattern(c.source);
    TypedBytes bytes = new_typed_bytes(source, c.entries);
    ASSERT_EQ(bytes.size(), c.entries * 32) << c.source << "/" << c.entries;
    EXPECT_EQ(bytes.capacity(), bytes.size());
    EXPECT_EQ(bytes.entry_count(), c.entries);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::byte want = i < c.source ? source[i] : std::byte{0};
      ASSERT_EQ(bytes.data()[i], want) << c.source << "/" << c.entries << " at " << i;
    }
  }
}

TEST(TypedBytes, EmptyResultTakesNoBlock) {
  TypedBytes bytes = new_typed_bytes({}, 0);
  EXPECT_EQ(bytes.data(), nullptr);
  EXPECT_EQ(bytes.capacity(), 0u);
}

TEST(TypedBytes, FrozenBufferIsSharedAndReadByEntry) {
  SharedTypedBytes frozen = freeze(new_typed_bytes(pattern(64), 3));
  SharedTypedBytes copy = frozen;
  EXPECT_EQ(copy.span().data(), frozen.span().data());
  ASSERT_EQ(copy.entry_count(), 3u);
  EXPECT_EQ(copy.entry(1)[0], std::byte{33});
  EXPECT_EQ(copy.entry(2)[31], std::byte{0});
}

TEST(TypedBytesDeath, SourceLongerThanTheEntriesStops) {
  EXPECT_DEATH(new_typed_bytes(pattern(33), 1), "index out of bounds");
  EXPECT_DEATH(new_typed_bytes({}, std::uint64_t{1} << 62), "capacity overflow");
  SharedTypedBytes frozen = freeze(new_typed_bytes({}, 1));
  EXPECT_DEATH(frozen.entry(1), "index out of bounds");
}

TEST(MurvBytesMutDebug, ShowsWhetherBytesWereSuppliedAndTheLength) {
  std::uint8_t storage[5] = {};
  struct Case {
    MurvBytesMut bytes;
    const char* compact;
  };
  const Case cases[] = {
      {{storage, 5}, "MurvBytesMut { supplied: true, len: 5 }"},
      {{nullptr, 5}, "MurvBytesMut { supplied: false, len: 5 }"},
      {{storage, 0}, "MurvBytesMut { supplied: false, len: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.bytes), c.compact);
  EXPECT_EQ(debug_text({storage, 5}, true), "MurvBytesMut {\n    supplied: true,\n    len: 5,\n}");
}

}  // namespace
}  // namespace murv::base
