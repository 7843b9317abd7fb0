#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <bit>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "murv-storage/src/fragment/chunk_boundaries.hpp"
#include "murv-storage/src/fragment/fastcdc.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/fragment/gear_table.hpp"

namespace murv::storage {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t v = rng();
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
  }
  return bytes;
}

std::vector<std::size_t> lengths_of(std::span<const std::uint8_t> content, const FastCdcParams& params) {
  std::vector<std::size_t> lengths;
  while (!content.empty()) {
    std::size_t n = fastcdc_cut(content, params);
    lengths.push_back(n);
    content = content.subspan(n);
  }
  return lengths;
}

// Chains cut segment by segment and joined, as the parallel cutting does.
std::vector<std::size_t> lengths_from_chains(std::span<const std::uint8_t> content, std::size_t segment,
                                             const FastCdcParams& params) {
  std::vector<std::uint64_t> starts;
  std::vector<std::vector<std::uint64_t>> chains;
  for (std::size_t begin = 0; begin < content.size(); begin += segment) starts.push_back(begin);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::uint64_t stop = k + 1 < starts.size() ? starts[k + 1] : content.size();
    chains.push_back(cut_chain(content, starts[k], stop, params));
  }
  auto lengths = join_cut_chains(content, starts, chains, params);
  return std::vector<std::size_t>(lengths.begin(), lengths.end());
}

TEST(GearTable, EntriesFollowTheirDefinition) {
  const GearTable& gear = gear_table();
  EXPECT_EQ(gear[0], 0x3b5d3c7d207e37dcULL);
  EXPECT_EQ(gear[1], 0x784d68ba91123086ULL);
  EXPECT_EQ(gear[255], 0xaabd2b2a451504e1ULL);
  EXPECT_EQ(gear_table_shifted()[0], 0x76ba78fa40fc6fb8ULL);
  for (std::size_t i = 0; i < gear.size(); ++i) EXPECT_EQ(gear_table_shifted()[i], gear[i] << 1);
}

TEST(FastCdc, ContentDefinedMasksHaveTheirBitCounts) {
  const FastCdcParams& params = content_defined_params();
  EXPECT_EQ(params.mask_s, 0x0000D90703537000ULL);
  EXPECT_EQ(params.mask_l, 0x0000D90F03530000ULL);
  EXPECT_EQ(std::popcount(params.mask_s), 17);
  EXPECT_EQ(std::popcount(params.mask_l), 15);
  EXPECT_EQ(params.mask_s_ls, params.mask_s << 1);
  EXPECT_EQ(params.mask_l_ls, params.mask_l << 1);
}

struct ReferenceCase {
  std::size_t min;
  std::size_t avg;
  std::size_t max;
  std::vector<std::size_t> lengths;
};

TEST(FastCdc, ReproducesTheReferenceChunkLengths) {
  const char* data = std::getenv("MURV_TEST_DATA");
  std::filesystem::path path = data ? std::filesystem::path(data) / "fastcdc" / "SekienAkashita.jpg"
                                    : std::filesystem::path();
  if (!data || !std::filesystem::exists(path)) {
    GTEST_SKIP() << "reference image not found (set MURV_TEST_DATA to the shared data folder)";
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 109466u);

  const ReferenceCase cases[] = {
      {4096, 16384, 65535, {21325, 17140, 28084, 18217, 24700}},
      {8192, 32768, 131072, {66549, 42917}},
      {16384, 65536, 262144, {109466}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.avg);
    auto params = fastcdc_params(c.min, c.avg, c.max);
    EXPECT_EQ(lengths_of(image, params), c.lengths);
    EXPECT_EQ(lengths_from_chains(image, 10'000, params), c.lengths);
  }
}

TEST(FastCdc, ChunksStayWithinTheirBounds) {
  auto content = random_bytes(8 << 20, 7);
  auto lengths = lengths_of(content, content_defined_params());
  ASSERT_GT(lengths.size(), 16u);
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
    EXPECT_GE(lengths[i], 0x8000u);
    EXPECT_LE(lengths[i], 0x40000u);
  }
  EXPECT_LE(lengths.back(), 0x40000u);
  // Normalised chunking keeps the mean near the average size.
  double mean = static_cast<double>(content.size()) / static_cast<double>(lengths.size());
  EXPECT_GT(mean, 0x10000 * 0.7);
  EXPECT_LT(mean, 0x10000 * 1.5);
}

TEST(FastCdc, JoinedSegmentChainsGiveTheCutsOfOnePass) {
  std::vector<std::uint8_t> periodic(3'000'000);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::uint8_t>((i * i) >> 7);
  std::vector<std::uint8_t> sparse(2'000'000, 0);
  for (std::size_t i = 0; i < sparse.size(); i += 4099) sparse[i] = static_cast<std::uint8_t>(i);
  const std::pair<const char*, std::vector<std::uint8_t>> contents[] = {
      {"random", random_bytes(6'000'000, 21)},
      {"random, odd length", random_bytes(1'234'567, 22)},
      {"zeros", std::vector<std::uint8_t>(1'000'001, 0)},
      {"periodic", periodic},
      {"sparse", sparse},
      {"small", random_bytes(40'000, 23)},
      {"empty", {}},
  };
  const std::size_t segments[] = {1'000'003, 65'536, 300'000, 8'000'000};
  for (const auto& [name, content] : contents) {
    for (std::size_t segment : segments) {
      SCOPED_TRACE(testing::Message() << name << ", segments of " << segment);
      EXPECT_EQ(lengths_from_chains(content, segment, content_defined_params()),
                lengths_of(content, content_defined_params()));
    }
  }
}

TEST(FastCdc, ContentWithoutCutPointsGivesMaximumChunks) {
  std::vector<std::uint8_t> zeros(1'000'000, 0);
  auto lengths = lengths_of(zeros, content_defined_params());
  EXPECT_EQ(lengths, (std::vector<std::size_t>{0x40000, 0x40000, 0x40000, 1'000'000 - 3 * 0x40000}));
}

TEST(ChunkRanges, BoundariesSurviveBytesInsertedInFront) {
  auto content = random_bytes(4 << 20, 11);
  auto shifted = random_bytes(1000, 12);
  shifted.insert(shifted.end(), content.begin(), content.end());

  auto original = chunk_ranges(content, ChunkingMode{});
  auto moved = chunk_ranges(shifted, ChunkingMode{});
  std::set<std::uint64_t> original_ends;
  for (auto r : original) original_ends.insert(r.end + 1000);
  std::size_t shared = 0;
  for (auto r : moved) shared += original_ends.count(r.end);
  // Only the boundaries near the insertion may move.
  EXPECT_GE(shared + 2, original.size());
}

struct FixedCase {
  std::uint64_t fixed_chunk_size;
  std::size_t content_size;
  std::vector<ChunkRange> ranges;
};

TEST(ChunkRanges, FixedSizeAndEdgeCases) {
  const FixedCase cases[] = {
      {4096, 10'000, {{0, 4096}, {4096, 8192}, {8192, 10'000}}},
      {4096, 8192, {{0, 4096}, {4096, 8192}}},
      {100'000, 250'000, {{0, 100'000}, {100'000, 200'000}, {200'000, 250'000}}},
      {1'000'000, 300'000, {{0, 262'144}, {262'144, 300'000}}},
      {4096, 0, {}},
      {0, 100, {{0, 100}}},
      {0, 0, {}},
  };
  auto content = random_bytes(300'000, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixed_chunk_size);
    auto mode = ChunkingMode::from_fixed_chunk_size(c.fixed_chunk_size);
    EXPECT_EQ(chunk_ranges(std::span(content).first(c.content_size), mode), c.ranges);
  }
}

TEST(ChunkRanges, ModeFromFixedChunkSize) {
  EXPECT_TRUE(ChunkingMode::from_fixed_chunk_size(0).content_defined());
  EXPECT_EQ(ChunkingMode::from_fixed_chunk_size(1'000'000).fixed_size, FRAGMENT_SIZE_THRESHOLD);
  EXPECT_EQ(ChunkingMode::from_fixed_chunk_size(0x100000).fixed_size, 0x40000u);
  EXPECT_EQ(ChunkingMode::from_fixed_chunk_size(131'072).fixed_size, 131'072u);
}

TEST(ChunkRanges, WindowWithoutEndCutsOnlyWithAFullMaximumBehind) {
  auto content = random_bytes(300'000, 5);
  std::span<const std::uint8_t> rest(content);
  std::uint64_t position = 0;
  std::vector<std::uint64_t> starts;
  while (auto n = next_chunk_length(rest.subspan(position), ChunkingMode{}, false)) {
    starts.push_back(position);
    position += *n;
  }
  ASSERT_FALSE(starts.empty());
  for (auto s : starts) EXPECT_LE(s, 300'000u - 262'144u);
  EXPECT_GT(300'000u - position, 0u);
  EXPECT_LT(300'000u - position, 262'144u + 0x40000u);
}

}  // namespace
}  // namespace murv::storage
