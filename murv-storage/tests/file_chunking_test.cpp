#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "murv-storage/src/fragment/chunk_boundaries.hpp"
#include "murv-storage/src/fragment/chunker.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/tests/write_test_support.hpp"

namespace murv::storage {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

class FileChunkingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("murv-chunking-{}-{}", ::getpid(), counter_++);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::vector<std::uint8_t>& content) {
    fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path.string();
  }

  // The chunks of a file as the chunker cuts them, window by window.
  std::vector<ChunkRange> file_ranges(const std::string& path, ChunkingMode mode,
                                      std::vector<std::uint8_t>* bytes = nullptr) {
    auto cut = [&]() -> base::Task<std::vector<ChunkRange>> {
      auto file = co_await open_content_file(path);
      EXPECT_TRUE(file);
      std::uint64_t length = file->length;
      Chunker chunker = co_await Chunker::create(mode, std::move(*file), length);
      std::vector<ChunkRange> ranges;
      for (;;) {
        auto next = co_await chunker.next_chunk();
        EXPECT_TRUE(next) << next.error().message();
        if (!next || !*next) break;
        const Chunker::Chunk& chunk = **next;
        ranges.push_back({chunk.offset, chunk.offset + chunk.bytes.size()});
        if (bytes) bytes->insert(bytes->end(), chunk.bytes.data(), chunk.bytes.data() + chunk.bytes.size());
      }
      co_return ranges;
    };
    return run(cut());
  }

  fs::path dir_;
  static inline int counter_ = 0;
};

enum class Fill { Random, Zeros, Periodic };

std::vector<std::uint8_t> content_of(Fill fill, std::size_t size, std::uint64_t seed) {
  if (fill == Fill::Random) return random_bytes(size, seed);
  std::vector<std::uint8_t> bytes(size, 0);
  // Zeros have no cut point, so every chunk is a maximum one ending exactly where a window
  // holds too little to cut; a short period cuts at the same phase again and again.
  if (fill == Fill::Periodic) {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i % 70'001) * 37 >> 3);
  }
  return bytes;
}

struct BoundaryCase {
  std::size_t size;
  std::uint64_t fixed_chunk_size;
  Fill fill = Fill::Random;
};

TEST_F(FileChunkingTest, FileWindowsGiveTheBoundariesOfOnePassInMemory) {
  const BoundaryCase cases[] = {
      {100, 0},       {300'000, 0},       {524'288, 0},       {524'289, 0},
      {600'000, 0},   {5'000'000, 0},     {250'000, 100'000}, {262'145, 131'072},
      {3'000'001, 4096}, {2'000'000, 1'000'000}, {0, 0},
      {2'000'000, 0, Fill::Zeros},        {786'432, 0, Fill::Zeros}, {3'000'000, 0, Fill::Periodic},
      {1'000'000, 262'144, Fill::Zeros},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, fixed " << c.fixed_chunk_size << ", fill "
                                    << static_cast<int>(c.fill));
    auto content = content_of(c.fill, c.size, c.size + c.fixed_chunk_size);
    std::string path = write_file("content", content);
    ChunkingMode mode = ChunkingMode::from_fixed_chunk_size(c.fixed_chunk_size);
    std::vector<std::uint8_t> reassembled;
    auto from_file = file_ranges(path, mode, &reassembled);
    EXPECT_EQ(from_file, chunk_ranges(content, mode));
    EXPECT_EQ(reassembled, content);
    for (std::size_t i = 0; i + 1 < from_file.size(); ++i) {
      EXPECT_LE(from_file[i].end - from_file[i].start, FRAGMENT_SIZE_THRESHOLD);
      if (mode.content_defined()) {
        EXPECT_GE(from_file[i].end - from_file[i].start, 0x8000u);
      }
    }
  }
}

TEST_F(FileChunkingTest, ChunkerReservesMemoryForItsBuffers) {
  EXPECT_EQ(chunker_memory_bytes(300'000), 300'000u + 262'144u);
  EXPECT_EQ(chunker_memory_bytes(524'288), 524'288u + 262'144u);
  EXPECT_EQ(chunker_memory_bytes(524'289), 1'310'720u);
  EXPECT_EQ(chunker_memory_bytes(0), 0u);

  auto content = random_bytes(2'000'000, 1);
  std::string path = write_file("big", content);
  auto scenario = [&]() -> base::Task<void> {
    std::uint64_t before = memory_limiter()->in_use();
    {
      auto file = co_await open_content_file(path);
      Chunker chunker = co_await Chunker::create(ChunkingMode{}, std::move(*file), content.size());
      EXPECT_EQ(memory_limiter()->in_use() - before, memory_permit_count(1'310'720));
      (void)co_await chunker.next_chunk();
    }
    // Dropped in the middle: its permits are back at once.
    EXPECT_EQ(memory_limiter()->in_use(), before);
  };
  run(scenario());
}

TEST_F(FileChunkingTest, AFileThatShrinksWhileChunkedFailsAndStaysFailed) {
  auto content = random_bytes(2'000'000, 2);
  std::string path = write_file("shrinking", content);
  auto scenario = [&]() -> base::Task<std::vector<std::string>> {
    auto file = co_await open_content_file(path);
    std::uint64_t length = file->length;
    fs::resize_file(path, 700'000);
    Chunker chunker = co_await Chunker::create(ChunkingMode{}, std::move(*file), length);
    std::vector<std::string> errors;
    for (int i = 0; i < 100 && errors.size() < 2; ++i) {
      auto next = co_await chunker.next_chunk();
      if (!next) {
        errors.push_back(next.error().message());
      } else if (!*next) {
        break;
      }
    }
    co_return errors;
  };
  auto errors = run(scenario());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "read file for chunking: file ended before the requested read length");
  EXPECT_EQ(errors[1], "chunker was used again after a read failure");
}

TEST_F(FileChunkingTest, AChunkThatFailsWhileTheFileIsCutStartsNoFurtherChunk) {
  auto content = random_bytes(16'000'000, 5);
  std::string path = write_file("failing", content);
  const std::size_t chunk_count = file_ranges(path, ChunkingMode{}).size();
  auto store = std::make_shared<InstrumentedStore>();
  store->fail_put = [](const Address&, const std::optional<Bytes>&) -> std::optional<StoreError> {
    return error_set::internal_error_from_text<StoreError>("disk full");
  };
  // All memory but the chunker's is taken: the file goes on one chunk at a time, on its own permit.
  auto memory = memory_limiter();
  const std::uint64_t chunker = memory_permit_count(chunker_memory_bytes(content.size()));
  auto held = memory->try_acquire(memory->size() - memory->in_use() - chunker);
  ASSERT_TRUE(held);
  WriteTarget target;
  target.store = store;
  auto stored = run(store_file(target, WriteOptions{}, path));
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().message().find("disk full"), std::string::npos) << stored.error().message();
  // The failure is seen at the next chunk: nothing like the whole file was started.
  EXPECT_GE(store->put_calls.load(), 1);
  EXPECT_LT(static_cast<std::size_t>(store->put_calls.load()), chunk_count / 2) << chunk_count << " chunks";
}

TEST_F(FileChunkingTest, AFileThatShrinksWhileStoredFailsAndCancelsItsRunningChunks) {
  auto content = random_bytes(2'000'000, 6);
  std::string path = write_file("shrinking-store", content);
  auto store = std::make_shared<InstrumentedStore>();
  // Chunk puts wait far longer than the test: only a cancellation ends them.
  store->put_delay = std::chrono::hours(1);
  auto scenario = [&]() -> base::Task<error_set::Result<WriteResult, StorageError>> {
    auto file = co_await open_content_file(path);
    EXPECT_TRUE(file);
    fs::resize_file(path, 700'000);
    WriteTarget target;
    target.store = store;
    co_return co_await store_file_chunks(target, WriteOptions{}, nullptr, std::move(*file));
  };
  auto stored = run(scenario());
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "read file for chunking: file ended before the requested read length");
  // Every chunk put that started, however many the scheduling let start, is stopped.
  for (int i = 0; i < 6000 && store->puts_ended.load() != store->put_calls.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(store->puts_ended.load(), store->put_calls.load());
}

TEST_F(FileChunkingTest, StoreFileChoosesItsRoadBySize) {
  struct Case {
    std::size_t size;
    bool list;
  };
  const Case cases[] = {{0, false}, {1, false}, {262'144, false}, {262'145, true}, {3'000'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto store = MemoryImmutableStore::create();
    auto content = random_bytes(c.size, c.size);
    std::string path = write_file("road", content);
    WriteTarget target = target_of(store, context_of(8));
    auto from_file = run(store_file(target, WriteOptions{}, path));
    ASSERT_TRUE(from_file) << from_file.error().message();
    if (c.size == 0) {
      EXPECT_EQ(from_file->address, (Address{Hash{}, context_of(8)}));
      EXPECT_EQ(run(store->entry_count()), 0u);
      continue;
    }
    auto from_memory = run(store_buffer(target_of(MemoryImmutableStore::create(), context_of(8)), WriteOptions{},
                                        bytes_of(content)));
    ASSERT_TRUE(from_memory);
    EXPECT_EQ(from_file->address, from_memory->address);
    EXPECT_EQ(from_file->size_content, c.size);
    auto root = run(store->get(target.partition, from_file->address));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->header.is_fragment_list(), c.list);
  }
}

TEST_F(FileChunkingTest, StoreFileStoresOnlyTheLengthSeenAtOpening) {
  auto content = random_bytes(1'000'000, 3);
  std::string path = write_file("growing", content);
  auto store = MemoryImmutableStore::create();
  auto scenario = [&]() -> base::Task<error_set::Result<WriteResult, StorageError>> {
    auto file = co_await open_content_file(path);
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(500'000, 'z');
    co_return co_await store_file_chunks(target_of(store), WriteOptions{}, nullptr, std::move(*file));
  };
  auto stored = run(scenario());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size_content, content.size());
  auto expected = run(store_buffer(target_of(MemoryImmutableStore::create()), WriteOptions{}, bytes_of(content)));
  EXPECT_EQ(stored->address, expected->address);
}

TEST_F(FileChunkingTest, PathsThatAreNotRegularFilesAreRefusedAtOnce) {
  std::string target = write_file("real", random_bytes(10, 4));
  fs::create_symlink(target, dir_ / "link");
  fs::create_directory(dir_ / "folder");
  struct Case {
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {dir_ / "link", "invalid arguments: open file: {0}: not a regular file: {0}"},
      {dir_ / "folder", "invalid arguments: open file: {0}: not a regular file: {0}"},
      {dir_ / "missing", "invalid arguments: open file: {0}: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto start = std::chrono::steady_clock::now();
    auto result = run(store_file(target_of(MemoryImmutableStore::create()), WriteOptions{}, c.path.string()));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().holds<error_set::InvalidArguments>());
    EXPECT_EQ(result.error().message(), fmt::format(fmt::runtime(c.message), c.path.string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
}

TEST_F(FileChunkingTest, AddressOnlyWritesOfFilesStoreNothing) {
  auto content = random_bytes(1'500'000, 5);
  std::string path = write_file("hashed", content);
  auto store = MemoryImmutableStore::create();
  auto hashed = run(store_file(target_of(store), WriteOptions{.address_only = true}, path));
  ASSERT_TRUE(hashed);
  EXPECT_EQ(run(store->entry_count()), 0u);
  auto stored = run(store_file(target_of(store), WriteOptions{}, path));
  ASSERT_TRUE(stored);
  EXPECT_EQ(hashed->address, stored->address);
}

}  // namespace
}  // namespace murv::storage
