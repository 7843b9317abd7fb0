#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"
#include "murv-storage/src/read/temp_file.hpp"

namespace murv::storage {
namespace {

std::vector<std::uint8_t> text_content(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>("murv read path "[i % 15]);
  return bytes;
}

struct Stored {
  Fragment header;
  Bytes payload;
  Address address;
  Bytes content;
};

Stored stored(CompressionMode mode, std::size_t n = 20000) {
  auto content = text_content(n);
  Fragment plain{0, static_cast<std::uint32_t>(n), n};
  Stored s{plain, Bytes::copy_of(content), Address{blake3_hash(content), Context{}}, Bytes::copy_of(content)};
  if (mode != CompressionMode::NoCompression) {
    auto outcome = compress_fragment(plain, content, mode);
    auto* compressed = std::get_if<CompressedFragment>(&outcome);
    EXPECT_TRUE(compressed);
    s.header = compressed->header;
    s.payload = compressed->payload;
  }
  return s;
}

bool same_bytes(const Bytes& a, const Bytes& b) {
  return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

TEST(ReadFragmentDecode, DecodesEveryStoredForm) {
  for (CompressionMode mode : {CompressionMode::NoCompression, CompressionMode::Lz4, CompressionMode::Zstd}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Stored s = stored(mode);
    auto decoded = decompress_and_verify(s.header, s.payload, s.address, true, true);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_TRUE(same_bytes(decoded->payload, s.content));
    EXPECT_EQ(decoded->header, (Fragment{0, 20000, 20000}));

    // Checked but not decompressed: the stored form comes back with its own header.
    auto checked = decompress_and_verify(s.header, s.payload, s.address, false, true);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->header, s.header);
    EXPECT_TRUE(same_bytes(checked->payload, s.payload));
  }
}

TEST(ReadFragmentDecode, NeitherSwitchReturnsTheFragmentUnchecked) {
  Stored s = stored(CompressionMode::Zstd);
  Fragment quenz = s.header;
  quenz.flags = fragment_flags::kQuenz;
  Address wrong = s.address;
  wrong.hash[0] ^= 1;
  auto result = decompress_and_verify(quenz, s.payload, wrong, false, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->header, quenz);
}

TEST(ReadFragmentDecode, RefusesWhatDoesNotMatch) {
  Stored zstd = stored(CompressionMode::Zstd);
  Stored plain = stored(CompressionMode::NoCompression);
  Address wrong = plain.address;
  wrong.hash[31] ^= 0x80;
  Fragment quenz = zstd.header;
  quenz.flags = fragment_flags::kQuenz;
  Fragment short_payload = plain.header;
  short_payload.size_payload -= 1;
  Fragment bad_content = plain.header;
  bad_content.size_content += 1;
  std::vector<std::uint8_t> garbage(zstd.payload.size(), 0x5A);
  Fragment compressed_list = zstd.header;
  compressed_list.flags |= fragment_flags::kFragmentList;

  struct Case {
    const char* name;
    Fragment header;
    Bytes payload;
    Address address;
    bool not_supported;
    std::string message_start;
  };
  const Case cases[] = {
      {"hash mismatch", plain.header, plain.payload, wrong, false, "fragment hash mismatch, got " + hash_text(plain.address.hash)},
      {"refused compression", quenz, zstd.payload, zstd.address, true, ""},
      {"corrupt compressed bytes", zstd.header, Bytes::copy_of(garbage), zstd.address, false, "failed to decompress fragment"},
      {"payload shorter than its header says", short_payload, plain.payload, plain.address, false, "checking the fragment's sizes"},
      {"a list that claims a compression", compressed_list, zstd.payload, zstd.address, false,
       "malformed fragment list: compression flags 0x8"},
      {"content size beside a plain payload", bad_content, plain.payload, plain.address, false,
       "fragment size_content 20001 does not match its 20000 byte payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decompress_and_verify(c.header, c.payload, c.address, true, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().holds<error_set::NotSupported>(), c.not_supported);
    if (!c.message_start.empty()) {
      EXPECT_EQ(result.error().message().rfind(c.message_start, 0), 0u) << result.error().message();
    }
  }
}

TEST(ReadTempFile, SiblingNames) {
  struct Case {
    const char* target;
    const char* suffix;
    const char* temporary;
  };
  const Case cases[] = {
      {"docs/report.txt", ".murvtmp", "docs/report.txt.murvtmp"},
      {"Makefile", ".murvtmp", "Makefile..murvtmp"},
      {".env", ".murvtmp", ".env..murvtmp"},
      {"archive.tar.gz", ".murvtmp", "archive.tar.gz.murvtmp"},
      {"w/notes", ".~murvtemp", "w/notes..~murvtemp"},
      {"w/file.", ".murvtmp", "w/file..murvtmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temporary_sibling(c.target, c.suffix), std::filesystem::path(c.temporary));
  }
}

TEST(ReadTempFile, GuardRemovesUnlessDisarmed) {
  auto dir = std::filesystem::temp_directory_path() / ("murv-read-guard-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto kept = dir / "kept.murvtmp";
  auto dropped = dir / "dropped.murvtmp";
  for (const auto& p : {kept, dropped}) std::ofstream(p) << "x";
  {
    TempFileGuard keep(kept);
    TempFileGuard drop(dropped);
    keep.disarm();
    TempFileGuard gone(dir / "never-created.murvtmp");  // nothing to remove, nothing logged
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(dropped));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace murv::storage
