#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/fragment/chunker.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/tests/write_test_support.hpp"

namespace murv::storage {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The limits are process-wide and fixed when first used, so each test takes the permits it
// does not want the write to have, leaving exactly the budget it means to observe.

TEST(WriteLimits, MemoryBoundsTheChunksInFlight) {
  constexpr std::uint64_t kChunk = 65'536;  // 64 permits
  constexpr std::uint64_t kFree = 300;      // room for four chunks
  auto store = std::make_shared<InstrumentedStore>();
  store->put_delay = 5ms;
  auto content = random_bytes(61 * kChunk, 1);
  auto scenario = [&]() -> base::Task<error_set::Result<WriteResult, StorageError>> {
    auto others = co_await memory_limiter()->acquire(kMemoryLimiterPermits - memory_limiter()->in_use() - kFree);
    co_return co_await store_content(WriteOptions{.fixed_chunk_size = kChunk}, target_of(store), bytes_of(content));
  };
  auto result = run(scenario());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_LE(store->peak_payload_bytes_in_flight.load(), kFree * 1024);
  EXPECT_LE(store->peak_puts_in_flight.load(), 4);
  EXPECT_GE(store->peak_puts_in_flight.load(), 2);
  EXPECT_EQ(memory_limiter()->in_use(), 0u);
}

TEST(WriteLimits, FilePermitsBoundTheFilesStoredAtOnce) {
  fs::path dir = fs::temp_directory_path() / fmt::format("murv-limits-{}", ::getpid());
  fs::create_directories(dir);
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    auto content = random_bytes(1'000'000, 10 + i);
    fs::path path = dir / fmt::format("file-{}", i);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    paths.push_back(path.string());
  }
  auto store = std::make_shared<InstrumentedStore>();
  store->put_delay = 5ms;
  auto scenario = [&]() -> base::Task<int> {
    auto files = file_limiter();
    auto others = co_await files->acquire(files->size() - files->in_use() - 2);
    base::JoinSet<error_set::Result<WriteResult, StorageError>> set;
    for (int i = 0; i < 6; ++i) {
      // A context per file tells the files apart in the store.
      set.spawn(store_file(target_of(store, context_of(static_cast<std::uint8_t>(i + 1))), WriteOptions{}, paths[i]));
    }
    int stored = 0;
    while (auto done = co_await set.join_next()) stored += base::unwrap_join(std::move(*done)).has_value();
    co_return stored;
  };
  EXPECT_EQ(run(scenario()), 6);
  fs::remove_all(dir);
  EXPECT_LE(store->peak_contexts_in_flight, 2u);
  EXPECT_GE(store->peak_contexts_in_flight, 1u);
}

TEST(WriteLimits, AFileWhoseMemoryIsAllTakenGoesOnOneChunkAtATime) {
  struct Case {
    const char* name;
    bool fail_first_chunk;
  };
  const Case cases[] = {{"every chunk stored", false}, {"the first chunk fails", true}};
  constexpr std::uint64_t kChunk = 65'536;  // 64 permits, more than the budget leaves
  fs::path dir = fs::temp_directory_path() / fmt::format("murv-fallback-{}", ::getpid());
  fs::create_directories(dir);
  auto content = random_bytes(16 * kChunk, 3);
  std::string path = (dir / "file").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                              static_cast<std::streamsize>(content.size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<InstrumentedStore>();
    store->put_delay = 5ms;
    Hash first = blake3_hash(std::span(content).first(kChunk));
    if (c.fail_first_chunk) {
      store->fail_put = [first](const Address& a, const std::optional<Bytes>&) -> std::optional<StoreError> {
        if (a.hash != first) return std::nullopt;
        return error_set::internal_error_from_text<StoreError>("disk on fire");
      };
    }
    auto scenario = [&]() -> base::Task<error_set::Result<WriteResult, StorageError>> {
      // Other work holds all the memory but the chunker's buffers and a few permits.
      auto memory = memory_limiter();
      auto others = co_await memory->acquire(kMemoryLimiterPermits - memory->in_use() -
                                             memory_permit_count(chunker_memory_bytes(content.size())) - 10);
      co_return co_await store_file(target_of(store), WriteOptions{.fixed_chunk_size = kChunk}, path);
    };
    auto result = run(scenario());
    EXPECT_EQ(store->peak_puts_in_flight.load(), 1);
    if (c.fail_first_chunk) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), "store put failed: disk on fire");
      // Cutting stopped soon after the failure: no list, and most chunks never started.
      EXPECT_LE(store->put_calls.load(), 3);
      for (const auto& [address, header] : store->puts) EXPECT_FALSE(header.is_fragment_list());
    } else {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(store->put_calls.load(), 17);
    }
    EXPECT_EQ(memory_limiter()->in_use(), 0u);
  }
  fs::remove_all(dir);
}

TEST(WriteLimits, CompressTaskLimitBoundsCompressionsRunningAtOnce) {
  set_write_limit_settings(0, 2);
  auto limiter = compress_task_limiter();
  if (!limiter || limiter->size() != 2) {
    GTEST_SKIP() << "the compress limit of this process was fixed by an earlier test";
  }
  std::vector<std::uint8_t> content(8'000'000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>("murv chunks "[i % 12] + i / 262'144);
  auto store = MemoryImmutableStore::create();
  auto result =
      run(store_content(WriteOptions{.fixed_chunk_size = FRAGMENT_SIZE_THRESHOLD}, target_of(store), bytes_of(content)));
  ASSERT_TRUE(result);
  EXPECT_GE(limiter->peak_in_use(), 1u);
  EXPECT_LE(limiter->peak_in_use(), 2u);
  EXPECT_EQ(limiter->in_use(), 0u);
}

TEST(WriteLimits, UnlimitedCompressionTakesNoPermit) {
  set_write_limit_settings(0, 0);
  if (compress_task_limiter()) GTEST_SKIP() << "the compress limit of this process was fixed by an earlier test";
  EXPECT_FALSE(run(acquire_compress_task_permit()));
}

TEST(WriteLimits, FileLimitOfZeroMeansTenThousand) {
  set_write_limit_settings(0, 0);
  EXPECT_EQ(file_limiter()->size(), kDefaultFileLimit);
  // Later settings do not resize a limiter that exists.
  set_write_limit_settings(5, 0);
  EXPECT_EQ(file_limiter()->size(), kDefaultFileLimit);
}

}  // namespace
}  // namespace murv::storage
