#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/read/read_content.hpp"
#include "murv-storage/src/read/read_into_file.hpp"
#include "murv-storage/src/read/read_stream.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;

constexpr std::uint64_t T = FRAGMENT_SIZE_THRESHOLD;

// Reads `range` of the content under `address` into a caller's buffer, into a new buffer,
// into a file and as an ordered stream, and expects `expected` from each.
void expect_every_way(const TreeBuilder& builder, const Address& address, std::optional<ContentRange> range,
                      std::span<const std::uint8_t> expected, const std::filesystem::path& file) {
  std::vector<std::uint8_t> buffer(expected.size());
  auto read = run(read_content(range, builder.fetch_context(), buffer, address));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_TRUE(same(buffer, expected)) << "into a caller's buffer";

  auto bytes = run(read_content_bytes(range, builder.fetch_context(), address));
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_TRUE(same(bytes->bytes.span(), expected)) << "into a new buffer";

  auto written = run(read_into_file(range, builder.fetch_context(), address, file));
  ASSERT_TRUE(written) << written.error().message();
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> in_file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(same(in_file, expected)) << "into a file";

  auto [tx, rx] = base::channel<StreamMessage>(kReadStreamCapacity);
  auto started = run(read_stream(builder.fetch_context(), address, range, std::move(tx)));
  ASSERT_TRUE(started) << started.error().message();
  std::vector<std::uint8_t> streamed;
  while (auto message = run(rx.recv())) {
    ASSERT_TRUE(*message) << (*message).error().message();
    streamed.insert(streamed.end(), (*message)->data(), (*message)->data() + (*message)->size());
  }
  EXPECT_TRUE(same(streamed, expected)) << "as a stream";
}

// Content stored by the write path comes back byte for byte, whole, by range, into a file and
// as a stream.
TEST(ReadRoundTrip, WritePathContentReadsBackIdentical) {
  auto folder = std::filesystem::temp_directory_path() / fmt::format("murv-read-round-trip-{}", ::getpid());
  std::filesystem::create_directories(folder);
  TreeBuilder builder;
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t fixed_chunk;
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"one byte", 1, 0},
      {"exactly the threshold", T, 0},
      {"one byte more", T + 1, 0},
      {"content-defined chunks", 9 * 1024 * 1024 + 5, 0},
      {"a list of lists", 12 * 1024 * 1024 + 7, 1024},  // 12,289 chunks: more than one list holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = sample_content(c.size, static_cast<std::uint32_t>(c.size + 3));
    // Empty content is never stored: its address is the zero hash.
    Address address{Hash{}, builder.context};
    if (c.size > 0) {
      WriteTarget target{builder.store, nullptr, builder.partition, builder.context};
      auto stored =
          run(store_buffer(target, WriteOptions{.fixed_chunk_size = c.fixed_chunk}, Bytes::copy_of(content)));
      ASSERT_TRUE(stored) << stored.error().message();
      address = stored->address;
    }

    std::vector<std::uint8_t> whole(c.size);
    ASSERT_TRUE(run(read_content(std::nullopt, builder.fetch_context(), whole, address)));
    EXPECT_TRUE(same(whole, content));

    // The whole content, then ranges that start and end inside chunks and cross them, one
    // that reaches past the end and one of a single byte.
    const std::optional<ContentRange> ranges[] = {std::nullopt,
                                                  ContentRange{c.size / 3, c.size / 3 + 70000},
                                                  ContentRange{c.size - c.size / 5, c.size + 9},
                                                  ContentRange{c.size / 2, c.size / 2 + 1}};
    for (const std::optional<ContentRange>& range : ranges) {
      SCOPED_TRACE(range ? fmt::format("{}..{}", range->start, range->end) : std::string("whole"));
      const ContentRange clamped = clamp_range(range, c.size);
      auto expected = std::span(content).subspan(clamped.start, clamped.length());
      expect_every_way(builder, address, range, expected, folder / "content.bin");
    }
  }
  std::filesystem::remove_all(folder);
}

// Content of several GiB, as a tree of three levels of lists over leaves of the largest size.
// Seven distinct leaves stand for all of them (a list may name one leaf many times), so the
// tree costs little memory; ranges across the 4 GiB mark, where every level has a boundary,
// and at the end read back as they would from content stored whole.
TEST(ReadRoundTrip, RangesOfAContentOfSeveralGiB) {
  auto folder = std::filesystem::temp_directory_path() / fmt::format("murv-read-large-{}", ::getpid());
  std::filesystem::create_directories(folder);
  TreeBuilder builder;
  constexpr std::size_t kPatterns = 7;
  constexpr std::uint64_t kFullLeaves = 20480;  // 5 GiB
  constexpr std::uint64_t kTail = 12345;
  constexpr std::uint64_t kSize = kFullLeaves * T + kTail;
  std::vector<std::vector<std::uint8_t>> patterns;
  for (std::size_t k = 0; k < kPatterns; ++k) patterns.push_back(sample_content(T, 100 + static_cast<std::uint32_t>(k)));
  const auto tail = sample_content(kTail, 200);
  std::vector<Hash> pattern_hashes;
  for (const auto& pattern : patterns) pattern_hashes.push_back(builder.leaf(pattern).hash);
  const Hash tail_hash = builder.leaf(tail).hash;

  auto byte_at = [&](std::uint64_t at) {
    const std::uint64_t leaf = at / T;
    return leaf < kFullLeaves ? patterns[leaf % kPatterns][at % T] : tail[at % T];
  };
  std::vector<TreeNode> level;
  for (std::uint64_t i = 0; i <= kFullLeaves; ++i) {
    level.push_back(i < kFullLeaves ? TreeNode{pattern_hashes[i % kPatterns], i * T, T}
                                    : TreeNode{tail_hash, i * T, kTail});
  }
  for (std::size_t fanout : {2048, 4, 4}) level = builder.lift(level, fanout);
  ASSERT_EQ(level.size(), 1u);
  const Address root{level[0].hash, builder.context};

  constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
  const ContentRange ranges[] = {
      {kFourGiB - 300000, kFourGiB + 300000},
      {3 * (kFourGiB / 4) + 5, 3 * (kFourGiB / 4) + 70},
      {kSize - 100000, kSize + 5},
  };
  for (const ContentRange& range : ranges) {
    SCOPED_TRACE(fmt::format("{}..{}", range.start, range.end));
    const ContentRange clamped = clamp_range(range, kSize);
    std::vector<std::uint8_t> expected(clamped.length());
    for (std::uint64_t i = 0; i < expected.size(); ++i) expected[i] = byte_at(clamped.start + i);
    expect_every_way(builder, root, range, expected, folder / "range.bin");
  }
  auto header = run(read_content_bytes(ContentRange{0, 0}, builder.fetch_context(), root));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->header.size_content, kSize);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace murv::storage
