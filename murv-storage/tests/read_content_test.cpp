#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <thread>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/read/defragment_into.hpp"
#include "murv-storage/src/read/read_content.hpp"
#include "murv-storage/src/read/read_into_file.hpp"
#include "murv-storage/src/read/read_stream.hpp"
#include "murv-storage/src/read/region_read.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;

constexpr std::uint64_t T = FRAGMENT_SIZE_THRESHOLD;

struct Stored {
  std::vector<std::uint8_t> content;
  Address address;
};

class ReadContent : public testing::Test {
 protected:
  ReadResult<std::vector<std::uint8_t>> read_whole(const Address& address, std::uint64_t size,
                                                   std::optional<ContentRange> range = std::nullopt) {
    const ContentRange clamped = clamp_range(range, size);
    std::vector<std::uint8_t> out(clamped.length());
    auto done = run(read_content(range, builder.fetch_context(), out, address));
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }

  TreeBuilder builder;
};

// Every size class, laid out as the write path lays it out: one fragment up to the
// threshold, a list above it, lists of lists when one list cannot name every chunk.
TEST_F(ReadContent, EverySizeClassReadsBackWhole) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t chunk;
    std::size_t fanout;
  };
  const Case cases[] = {
      {"empty", 0, T, 6553},
      {"one byte", 1, T, 6553},
      {"exactly the threshold", T, T, 6553},
      {"one byte more", T + 1, T, 6553},
      {"two levels", 3 * 1024 * 1024 + 17, 64 * 1024, 6},
      {"four levels", 2 * 1024 * 1024 + 5, 4096, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = sample_content(c.size, static_cast<std::uint32_t>(c.size));
    Address address = c.size == 0 ? Address{Hash{}, test_context()} : builder.tree(content, c.chunk, c.fanout);
    auto read = read_whole(address, c.size);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(same(*read, content));

    auto bytes = run(read_content_bytes(std::nullopt, builder.fetch_context(), address));
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_TRUE(same(bytes->bytes.span(), content));
    EXPECT_EQ(bytes->header.size_content, c.size);

    std::vector<std::uint8_t> region(c.size + 16, 0xCD);
    auto placed = run(read_fragment_into(builder.fetch_context(), region, address, 0, true));
    ASSERT_TRUE(placed) << placed.error().message();
    if (c.size > 0) {
      EXPECT_TRUE(placed->read);
      EXPECT_EQ(placed->written, c.size);
      EXPECT_TRUE(same(std::span(region).first(c.size), content));
    }
  }
}

TEST_F(ReadContent, RangesInsideAndAcrossFragments) {
  // Leaves of 1,000 bytes under lists of 4: a range can start and end inside a leaf, on a
  // boundary, or cross leaves and sublists.
  auto content = sample_content(37000, 5);
  Address address = builder.tree(content, 1000, 4);
  struct Case {
    std::uint64_t start, end;
  };
  const Case cases[] = {{0, 37000},   {0, 1},       {999, 1001},  {1000, 2000}, {1500, 1600},
                        {3999, 4001}, {3500, 20500}, {36999, 37000}, {36000, 37000}, {12345, 30001},
                        {36500, 99999}, {37000, 40000}, {50000, 60000}, {10, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    const ContentRange range{c.start, c.end};
    const ContentRange clamped = clamp_range(range, content.size());
    auto expected = std::span(content).subspan(clamped.start, clamped.length());

    auto read = read_whole(address, content.size(), range);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(same(*read, expected));

    auto bytes = run(read_content_bytes(range, builder.fetch_context(), address));
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_TRUE(same(bytes->bytes.span(), expected));
  }
}

TEST_F(ReadContent, CallerLimitsAndDestinationSizes) {
  auto content = sample_content(101);
  Address address = builder.leaf(content);
  ReadOptions limited{.max_content_size = 100, .decompress = 1, .verify = 1, .local_first = 1};
  std::vector<std::uint8_t> out(101, 0xAB);
  auto over = run(read_content(std::nullopt, builder.fetch_context(limited), out, address));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Oversized: fragment size_content 101 exceeds caller-supplied max 100");
  EXPECT_EQ(out, std::vector<std::uint8_t>(101, 0xAB));

  limited.max_content_size = 101;
  EXPECT_TRUE(run(read_content(std::nullopt, builder.fetch_context(limited), out, address)));

  std::vector<std::uint8_t> short_out(100);
  auto mismatch = run(read_content(std::nullopt, builder.fetch_context(), short_out, address));
  EXPECT_EQ(text_of(mismatch), "unexpected size: slice 100 vs range 101");

  std::vector<std::uint8_t> none;
  EXPECT_TRUE(run(read_content(ContentRange{200, 300}, builder.fetch_context(), none, address)));
}

// Lists that do not describe their content exactly are refused, never read as zeros.
TEST_F(ReadContent, MalformedListsFailTheRead) {
  auto bytes = sample_content(4000, 3);
  auto leaf = [&](std::size_t at, std::size_t n) { return builder.leaf(std::span(bytes).subspan(at, n)).hash; };
  auto sub = [&](std::vector<FragmentListEntry> entries, std::uint64_t size) { return builder.list(entries, size).hash; };
  Hash zero{};

  struct Case {
    const char* name;
    std::vector<FragmentListEntry> entries;
    std::uint64_t size;
    std::string message;
  };
  const Case cases[] = {
      {"a leaf shorter than its window leaves a gap",
       {{leaf(0, 1000), 0}, {leaf(1000, 900), 1000}, {leaf(2000, 1000), 2000}}, 3000,
       "leaf fragment content size 900 does not match expected 1000"},
      {"a leaf longer than its window overlaps the next",
       {{leaf(0, 1100), 0}, {leaf(1000, 1000), 1000}}, 2000,
       "leaf fragment content size 1100 does not match expected 1000"},
      {"entries out of order", {{leaf(0, 1000), 1000}, {leaf(1000, 1000), 0}}, 2000,
       "fragment list offset_content is not strictly increasing inside content window"},
      {"a list that claims more than its entries hold", {{leaf(0, 1000), 0}, {leaf(1000, 1000), 1000}}, 2500,
       "leaf fragment content size 1000 does not match expected 1500"},
      {"a zero hash", {{leaf(0, 1000), 0}, {zero, 1000}}, 2000,
       "fragment list entry 1 at content offset 1000 has a zero hash"},
      {"a sublist that starts elsewhere",
       {{leaf(0, 1000), 0}, {sub({{leaf(1000, 1000), 0}}, 1000), 1000}}, 2000,
       "fragment sublist starts at 0 but its parent entry places it at 1000"},
      {"a sublist one byte short",
       {{leaf(0, 1000), 0}, {sub({{leaf(1000, 999), 1000}}, 999), 1000}}, 2000,
       "fragment sublist at content offset 1000 expands to 999 bytes but its parent's list gives it 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Address root = builder.list(c.entries, c.size);
    auto read = read_whole(root, c.size);
    ASSERT_FALSE(read) << "read as success";
    EXPECT_EQ(read.error().message(), c.message);
    auto bytes = run(read_content_bytes(std::nullopt, builder.fetch_context(), root));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message(), c.message);
  }
}

// A list's size comes from stored or remote bytes: a claim too large for memory is refused
// before anything is allocated for it, and a range of it still reads as far as the list holds.
TEST_F(ReadContent, StoredSizesAreCheckedBeforeAllocating) {
  auto bytes = sample_content(1000, 9);
  constexpr std::uint64_t kClaimed = std::uint64_t{1} << 62;
  Address root = builder.list({{builder.leaf(bytes).hash, 0}}, kClaimed);
  auto whole = run(read_content_bytes(std::nullopt, builder.fetch_context(), root));
  EXPECT_EQ(text_of(whole), fmt::format("Oversized: content of {} bytes exceeds the {} byte in-memory read limit",
                                        kClaimed, kMaxInMemoryContent));
  auto part = run(read_content_bytes(ContentRange{0, 100}, builder.fetch_context(), root));
  EXPECT_EQ(text_of(part), fmt::format("leaf fragment content size 1000 does not match expected {}", kClaimed));
}

TEST_F(ReadContent, NestingIsBounded) {
  auto content = sample_content(10);
  auto chain = [&](int lists) {
    Hash below = builder.leaf(content).hash;
    for (int i = 0; i < lists; ++i) below = builder.list({{below, 0}}, content.size()).hash;
    return Address{below, test_context()};
  };
  // Lists at depths 0 to 16 are read; a list at depth 17 is refused.
  auto deep = read_whole(chain(17), content.size());
  ASSERT_TRUE(deep) << deep.error().message();
  EXPECT_TRUE(same(*deep, content));
  EXPECT_EQ(text_of(read_whole(chain(18), content.size())), "defragment recursion depth exceeded");
}

TEST_F(ReadContent, DamagedContentIsNeverReturned) {
  auto content = sample_content(9000, 8);
  Address root = builder.tree(content, 1000, 3);
  // Damage one leaf in place: same address, other bytes.
  std::vector<std::uint8_t> damaged(content.begin() + 4000, content.begin() + 5000);
  damaged[10] ^= 0xFF;
  builder.put(Fragment{0, 1000, 1000}, Bytes::copy_of(damaged), blake3_hash(std::span(content).subspan(4000, 1000)));
  auto read = read_whole(root, content.size());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message().rfind("fragment hash mismatch, got ", 0), 0u) << read.error().message();
  EXPECT_FALSE(run(read_content_bytes(std::nullopt, builder.fetch_context(), root)));
  std::vector<std::uint8_t> region(content.size());
  auto placed = run(read_fragment_into(builder.fetch_context(), region, root, 0, true));
  EXPECT_FALSE(placed && placed->read);
}

// Without a remote, a damaged local fragment is reported as damaged by every reader, never as
// content that is not there.
TEST_F(ReadContent, DamageWithoutARemoteIsReportedByEveryReader) {
  auto content = sample_content(50000, 21);
  auto other = sample_content(50000, 22);
  auto compressed = compress_fragment(Fragment{0, 50000, 50000}, other, CompressionMode::Zstd);
  auto* stored = std::get_if<CompressedFragment>(&compressed);
  ASSERT_NE(stored, nullptr);
  // Decompresses fine, into bytes of another content.
  Address damaged = builder.put(stored->header, stored->payload, blake3_hash(content));
  auto folder = std::filesystem::temp_directory_path() / fmt::format("murv-read-damage-{}", ::getpid());
  std::filesystem::create_directories(folder);

  std::vector<std::uint8_t> out(content.size());
  auto [tx, rx] = base::channel<StreamMessage>(kReadStreamCapacity);
  const std::pair<const char*, std::string> outcomes[] = {
      {"into a caller's buffer", text_of(run(read_content(std::nullopt, builder.fetch_context(), out, damaged)))},
      {"into a new buffer", text_of(run(read_content_bytes(std::nullopt, builder.fetch_context(), damaged)))},
      {"into a file",
       text_of(run(read_into_file(std::nullopt, builder.fetch_context(), damaged, folder / "damaged.bin")))},
      {"into a region", text_of(run(read_into_region(builder.fetch_context(), damaged, std::nullopt, out)))},
      {"as a stream", text_of(run(read_stream(builder.fetch_context(), damaged, std::nullopt, std::move(tx))))},
  };
  for (const auto& [way, message] : outcomes) {
    SCOPED_TRACE(way);
    EXPECT_EQ(message.rfind("fragment hash mismatch, got ", 0), 0u) << message;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "damaged.bin"));
  std::filesystem::remove_all(folder);

  // Unchecked, a compressed fragment that decompresses to one byte less than its header
  // claims is not read as the caller's stale last byte.
  std::vector<std::uint8_t> short_content(1000);
  for (std::size_t i = 0; i < short_content.size(); ++i) short_content[i] = static_cast<std::uint8_t>("lists"[i % 5]);
  auto short_compressed = compress_fragment(Fragment{0, 1000, 1000}, short_content, CompressionMode::Zstd);
  auto* short_stored = std::get_if<CompressedFragment>(&short_compressed);
  ASSERT_NE(short_stored, nullptr);
  Fragment claims_more = short_stored->header;
  claims_more.size_content += 1;
  Address short_address = builder.put(claims_more, short_stored->payload, blake3_hash(sample_content(1001, 23)));
  std::vector<std::uint8_t> short_out(1001, 0xEE);
  EXPECT_FALSE(run(read_content(std::nullopt, builder.fetch_context(ReadOptions{.decompress = 1, .local_first = 1}),
                                short_out, short_address)));
}

// A caller that stops waiting gets its buffer back only once nothing writes into it any more.
TEST_F(ReadContent, AbandonedReadStopsWritingBeforeItEnds) {
  auto content = sample_content(64 * 1000, 4);
  Address root = builder.tree(content, 1000, 64, 0, false);
  auto slow = std::make_shared<ScriptedStore>(builder.store);
  auto stopped_waiting = std::make_shared<std::atomic<bool>>(false);
  auto late_writes = std::make_shared<std::atomic<int>>(0);
  auto started = std::make_shared<std::atomic<int>>(0);
  slow->before_read = [=]() -> base::Task<void> {
    ++*started;
    // A read that cannot be interrupted, like a positional read on the I/O pool.
    co_await base::run_blocking([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    if (stopped_waiting->load()) ++*late_writes;
  };
  FetchContext context{ReadOptions{.decompress = 1, .verify = 1, .local_first = 1}, slow, builder.partition, nullptr};

  auto destination = std::make_unique<std::vector<std::uint8_t>>(content.size());
  std::span<std::uint8_t> target = *destination;
  auto handle = base::spawn(read_content(std::nullopt, context, target, root));
  while (started->load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  handle.abort();
  auto outcome = run(handle.join());
  stopped_waiting->store(true);
  destination.reset();
  EXPECT_FALSE(outcome.has_value() && outcome->has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(late_writes->load(), 0);
}

}  // namespace
}  // namespace murv::storage
