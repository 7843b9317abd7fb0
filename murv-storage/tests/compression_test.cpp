#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lz4.h>

#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"
#include "murv-storage/src/fragment/zstd_context_pool.hpp"

namespace murv::storage {
namespace {

std::vector<std::uint8_t> text_like(std::size_t size) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog while seven zebras graze ";
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(kWords[(i + rng() % 3) % (sizeof kWords - 1)]);
  return bytes;
}

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed = 9) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 rng(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

Fragment plain_header(std::size_t size, std::uint32_t flags = 0) {
  return Fragment{flags, static_cast<std::uint32_t>(size), size};
}

template <class E>
std::string message_of(const E& error) {
  return error.message();
}

std::string compress_error(const CompressOutcome& outcome) {
  if (auto* error = std::get_if<CompressionError>(&outcome)) return error->message();
  return std::holds_alternative<Incompressible>(outcome) ? "incompressible" : "compressed";
}

struct RefusalCase {
  const char* name;
  Fragment header;
  std::size_t payload_size;
  CompressionMode mode;
  const char* message;
};

TEST(CompressFragment, RefusesWhatItCannotCompress) {
  const RefusalCase cases[] = {
      {"quenz before size checks", Fragment{1, 5, 300'000}, 0, CompressionMode::Quenz,
       "Operation not supported: Quenz compression requested but this mode is being deprecated"},
      {"content over threshold", Fragment{0, 1000, 262'145}, 1000, CompressionMode::Zstd, "fragment has invalid sizes"},
      {"fragment list", plain_header(1000, 0x1), 1000, CompressionMode::Zstd, "fragment incompatible with compression"},
      {"already compressed", plain_header(1000, 0x8), 1000, CompressionMode::Lz4, "fragment incompatible with compression"},
      {"sizes differ", Fragment{0, 999, 1000}, 1000, CompressionMode::Zstd, "fragment incompatible with compression"},
      {"short payload", plain_header(1000), 999, CompressionMode::Zstd, "fragment has invalid sizes"},
      {"disabled", plain_header(1000), 1000, CompressionMode::NoCompression, "fragment compression disabled"},
  };
  auto payload = text_like(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = compress_fragment(c.header, std::span(payload).first(c.payload_size), c.mode);
    EXPECT_EQ(compress_error(outcome), c.message);
  }
}

TEST(CompressFragment, KeepsResultOnlyBelowNinetyFivePercent) {
  // 1,000 bytes: the threshold is 950, so 949 compressed bytes are kept and 950 are not.
  bool saw_kept = false, saw_refused = false;
  for (std::size_t random_prefix = 850; random_prefix <= 1000; ++random_prefix) {
    auto payload = random_bytes(1000, 3);
    std::memset(payload.data() + random_prefix, 'a', 1000 - random_prefix);
    std::vector<char> out(LZ4_compressBound(1000));
    int expected = LZ4_compress_default(reinterpret_cast<const char*>(payload.data()), out.data(), 1000,
                                        static_cast<int>(out.size()));
    auto outcome = compress_fragment(plain_header(1000), payload, CompressionMode::Lz4);
    if (expected < 950) {
      ASSERT_TRUE(std::holds_alternative<CompressedFragment>(outcome)) << expected;
      EXPECT_EQ(std::get<CompressedFragment>(outcome).header.size_payload, static_cast<std::uint32_t>(expected));
      saw_kept = true;
    } else {
      EXPECT_TRUE(std::holds_alternative<Incompressible>(outcome)) << expected;
      saw_refused = true;
    }
  }
  EXPECT_TRUE(saw_kept);
  EXPECT_TRUE(saw_refused);
  EXPECT_TRUE(std::holds_alternative<Incompressible>(
      compress_fragment(Fragment{}, std::span<const std::uint8_t>(), CompressionMode::Zstd)));
}

TEST(CompressFragment, EveryCodecAndFlagCombinationDecompressesBack) {
  const CompressionMode modes[] = {CompressionMode::NotSpecified, CompressionMode::Lz4, CompressionMode::Zstd};
  const std::uint32_t extra_flags[] = {0, 0x10000, 0x20000, 0x30000, 0x40000, 0x100000, 0x230000};
  const std::size_t sizes[] = {1000, 65'536, 262'144};
  for (auto mode : modes) {
    for (auto extra : extra_flags) {
      for (auto size : sizes) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " flags " << extra << " size " << size);
        auto content = text_like(size);
        auto outcome = compress_fragment(plain_header(size, extra), content, mode);
        ASSERT_TRUE(std::holds_alternative<CompressedFragment>(outcome)) << compress_error(outcome);
        const auto& compressed = std::get<CompressedFragment>(outcome);
        std::uint32_t codec = mode == CompressionMode::Lz4 ? fragment_flags::kLz4 : fragment_flags::kZstd;
        EXPECT_EQ(compressed.header.flags, extra | codec);
        EXPECT_EQ(compressed.header.size_content, size);
        EXPECT_EQ(compressed.header.size_payload, compressed.payload.size());

        auto decoded = decompress_fragment(compressed.header, compressed.payload.span());
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->header, plain_header(size, extra & fragment_flags::kDecompressedMask));
        EXPECT_TRUE(std::equal(content.begin(), content.end(), decoded->content.data()));
        auto hash = fragment_content_hash(compressed.header, compressed.payload.span());
        ASSERT_TRUE(hash);
        EXPECT_EQ(*hash, blake3_hash(content));
      }
    }
  }
}

TEST(DecompressFragment, HeaderBitsOutsideTheMaskAreCleared) {
  auto content = text_like(4096);
  auto outcome = compress_fragment(plain_header(4096), content, CompressionMode::Zstd);
  ASSERT_TRUE(std::holds_alternative<CompressedFragment>(outcome));
  auto compressed = std::get<CompressedFragment>(outcome);
  compressed.header.flags |= 0x8000 | 0x400 | 0x400000 | 0x20000 | 0x100;
  auto decoded = decompress_fragment(compressed.header, compressed.payload.span());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->header.flags, 0x20000u | 0x100u);
}

TEST(DecompressFragment, LzFourWinsOverOtherCompressionBits) {
  auto content = text_like(4096);
  auto outcome = compress_fragment(plain_header(4096), content, CompressionMode::Lz4);
  ASSERT_TRUE(std::holds_alternative<CompressedFragment>(outcome));
  auto compressed = std::get<CompressedFragment>(outcome);
  compressed.header.flags |= fragment_flags::kZstd;
  auto decoded = decompress_fragment(compressed.header, compressed.payload.span());
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_TRUE(std::equal(content.begin(), content.end(), decoded->content.data()));
}

struct DecodeFailureCase {
  const char* name;
  Fragment header;
  std::size_t payload_size;
  std::size_t destination_size;
  const char* message;
};

TEST(DecompressFragment, RefusesBadInput) {
  auto content = text_like(4096);
  auto outcome = compress_fragment(plain_header(4096), content, CompressionMode::Zstd);
  ASSERT_TRUE(std::holds_alternative<CompressedFragment>(outcome));
  auto zstd = std::get<CompressedFragment>(outcome);
  std::vector<std::uint8_t> payload(zstd.payload.data(), zstd.payload.data() + zstd.payload.size());
  std::uint32_t n = zstd.header.size_payload;

  const DecodeFailureCase cases[] = {
      {"quenz", Fragment{0x4, n, 4096}, n, 4096,
       "Operation not supported: encountered an Quenz compressed fragment but this client was built without Quenz support"},
      {"unknown codec", Fragment{0x10, n, 4096}, n, 4096,
       "Operation not supported: encountered a fragment with an unknown compression algorithm; update the client"},
      {"uncompressed header", Fragment{0, n, 4096}, n, 4096,
       "Operation not supported: encountered a fragment with an unknown compression algorithm; update the client"},
      {"destination one byte short", Fragment{0x8, n, 4096}, n, 4095, "fragment has invalid sizes"},
      {"content over threshold", Fragment{0x8, n, 262'145}, n, 262'145, "fragment has invalid sizes"},
      {"payload shorter than size_payload", Fragment{0x8, n, 4096}, n - 1, 4096, "fragment has invalid sizes"},
      {"content size disagrees", Fragment{0x8, n, 4095}, n, 4095, "invalid compressed data"},
      {"zstd data read as lz4", Fragment{0x2, n, 4096}, n, 4096, "invalid compressed data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> destination(c.destination_size);
    auto decoded = decompress_fragment_into(c.header, std::span(payload).first(c.payload_size), destination);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.message);
  }

  auto corrupt = payload;
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() - 1] ^= 0xFF;
  auto decoded = decompress_fragment(zstd.header, corrupt);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message(), "invalid compressed data");
}

TEST(CompressionLevel, ParsesOnlyLevelsOneToTwentyTwo) {
  const std::pair<const char*, int> cases[] = {
      {"22", 22}, {"+3", 3}, {"1", 1}, {"0", 6}, {"23", 6}, {"-5", 6}, {"+", 6},
      {"abc", 6}, {"", 6},  {"3x", 6}, {"99999999999", 6}, {"-", 6}, {"++3", 6},
  };
  for (auto [text, level] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_compression_level(text), level);
  }
  EXPECT_EQ(parse_compression_level(nullptr), 6);
}

TEST(ZstdContextPool, AdmitsAtMostThirtyTwoContexts) {
  auto content = text_like(65'536);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 40; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 8; ++i) {
        auto outcome = compress_fragment(plain_header(content.size()), content, CompressionMode::Zstd);
        if (!std::holds_alternative<CompressedFragment>(outcome)) ++failures;
        auto decoded = decompress_fragment(std::get<CompressedFragment>(outcome).header,
                                           std::get<CompressedFragment>(outcome).payload.span());
        if (!decoded) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(compression_contexts_admitted(), kZstdPoolCapacity);
  EXPECT_LE(decompression_contexts_admitted(), kZstdPoolCapacity);
  EXPECT_GE(compression_contexts_admitted(), 1u);
}

struct HeaderCase {
  const char* name;
  Fragment header;
  const char* message;  // empty when the header passes
};

TEST(FragmentChecks, ValidateHeader) {
  const HeaderCase cases[] = {
      {"payload at threshold", Fragment{0, 262'144, 262'144}, ""},
      {"payload over threshold", Fragment{0, 262'145, 262'145},
       "Oversized: fragment size_payload 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144"},
      {"list payload over threshold", Fragment{1, 262'145, 1}, "Oversized: fragment size_payload 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144"},
      {"list of 10 GiB", Fragment{1, 4096, 10ULL << 30}, ""},
      {"compressed content over threshold", Fragment{8, 1000, 262'145},
       "Oversized: unfragmented size_content 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144"},
      {"other bits pass through", Fragment{0xFFFFFF00, 10, 10}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_fragment_header(c.header);
    EXPECT_EQ(result ? std::string() : result.error().message(), c.message);
  }
}

TEST(FragmentChecks, PayloadLengthAndDestination) {
  auto oversized = check_fragment_payload_length(Fragment{0, 262'145, 10}, 3);
  ASSERT_FALSE(oversized);
  EXPECT_TRUE(oversized.error().holds<error_set::Oversized>());

  auto mismatch = check_fragment_payload_length(Fragment{0, 100, 100}, 99);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "fragment payload length mismatch: buffer 99 vs size_payload 100");
  EXPECT_TRUE(check_fragment_payload_length(Fragment{0, 100, 100}, 100));

  EXPECT_TRUE(check_destination_capacity(262'144, 262'144));
  auto over = check_destination_capacity(262'145, 262'144);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Oversized: content of 262145 bytes exceeds the 262144 byte destination buffer");
}

TEST(FragmentChecks, ContentHash) {
  auto content = text_like(100);
  auto short_payload = fragment_content_hash(plain_header(100), std::span(content).first(99));
  ASSERT_FALSE(short_payload);
  EXPECT_EQ(short_payload.error().message(), "Invalid payload size for fragment hash");

  auto plain = fragment_content_hash(Fragment{0x100, 100, 100}, content);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, blake3_hash(content));
  auto list = fragment_content_hash(Fragment{0x1, 100, 5'000'000}, content);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, blake3_hash(content));

  // A payload that decompresses to fewer bytes than size_content fails in decompression.
  auto outcome = compress_fragment(plain_header(100), content, CompressionMode::Zstd);
  if (auto* compressed = std::get_if<CompressedFragment>(&outcome)) {
    Fragment wrong = compressed->header;
    wrong.size_content = 101;
    auto hash = fragment_content_hash(wrong, compressed->payload.span());
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().message(), "invalid compressed data");
  }
}

}  // namespace
}  // namespace murv::storage
