#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

    const ContentRange ranges[] = {{0, c.size}, {c.size / 3, c.size / 3 + 70000}, {c.size - c.size / 5, c.size + 9}};
    for (const ContentRange& range : ranges) {
      const ContentRange clamped = clamp_range(range, c.size);
      auto bytes = run(read_content_bytes(range, builder.fetch_context(), address));
      ASSERT_TRUE(bytes) << bytes.error().message();
      EXPECT_TRUE(same(bytes->bytes.span(), std::span(content).subspan(clamped.start, clamped.length())));
    }

    auto file = folder / "content.bin";
    ASSERT_TRUE(run(read_into_file(std::nullopt, builder.fetch_context(), address, file)));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(same(written, content));

    auto [tx, rx] = base::channel<StreamMessage>(kReadStreamCapacity);
    ASSERT_TRUE(run(read_stream(builder.fetch_context(), address, std::nullopt, std::move(tx))));
    std::vector<std::uint8_t> streamed;
    while (auto message = run(rx.recv())) {
      ASSERT_TRUE(*message) << (*message).error().message();
      streamed.insert(streamed.end(), (*message)->data(), (*message)->data() + (*message)->size());
    }
    EXPECT_TRUE(same(streamed, content));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace murv::storage
