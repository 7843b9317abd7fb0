#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-storage/src/read/read_into_file.hpp"
#include "murv-storage/src/read/temp_file.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;

constexpr std::uint64_t T = FRAGMENT_SIZE_THRESHOLD;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path fresh_folder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() / fmt::format("murv-read-{}-{}", name, ::getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class ReadFile : public testing::Test {
 protected:
  void SetUp() override { folder = fresh_folder("file"); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  ReadResult<FileReadResult> read(const Address& address, const std::filesystem::path& target,
                                  std::optional<ContentRange> range = std::nullopt, ReadOptions options = {}) {
    options.verify = 1;
    options.local_first = 1;
    return run(read_into_file(range, builder.fetch_context(options), address, target));
  }

  std::filesystem::path folder;
  TreeBuilder builder;
};

TEST_F(ReadFile, EverySizeClassAndRange) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t chunk;
    std::size_t fanout;
    std::optional<ContentRange> range;
  };
  const Case cases[] = {
      {"empty", 0, T, 6553, std::nullopt},
      {"one byte", 1, T, 6553, std::nullopt},
      {"exactly the threshold", T, T, 6553, std::nullopt},
      {"one byte more", T + 1, T, 6553, std::nullopt},
      {"multi-level", 5 * 1024 * 1024 + 3, 32 * 1024, 7, std::nullopt},
      {"inside one leaf", 5 * 1024 * 1024 + 3, 32 * 1024, 7, ContentRange{40000, 50000}},
      {"across sublists", 5 * 1024 * 1024 + 3, 32 * 1024, 7, ContentRange{123456, 4000000}},
      {"a single fragment's middle", 100, T, 6553, ContentRange{40, 500}},
      {"a reversed range", 100, T, 6553, ContentRange{30, 10}},
      {"a range at the end", 100, T, 6553, ContentRange{100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = sample_content(c.size, static_cast<std::uint32_t>(c.size + 1));
    Address address = c.size == 0 ? Address{Hash{}, test_context()} : builder.tree(content, c.chunk, c.fanout);
    auto target = folder / "out" / "data.bin";
    std::filesystem::create_directories(target.parent_path());
    write_bytes(target, sample_content(77, 99));  // replaced whole
    auto done = read(address, target, c.range);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->header.size_content, c.size);
    EXPECT_EQ(done->file.has_value(), !done->header.is_fragment_list());
    const ContentRange clamped = clamp_range(c.range, c.size);
    EXPECT_TRUE(same(file_bytes(target), std::span(content).subspan(clamped.start, clamped.length())));
    // Only the target is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
  }
}

TEST_F(ReadFile, RangeStartingPastTheEndTouchesNothing) {
  Address address = builder.leaf(sample_content(100));
  auto target = folder / "never.bin";
  auto done = read(address, target, ContentRange{150, 200});
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->file);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ReadFile, FailedReassemblyKeepsTheOldFile) {
  auto content = sample_content(20 * 1000, 13);
  std::vector<FragmentListEntry> entries;
  for (std::size_t i = 0; i < 20; ++i) {
    entries.push_back({builder.leaf(std::span(content).subspan(i * 1000, i == 17 ? 990 : 1000)).hash, i * 1000});
  }
  Address broken = builder.list(entries, content.size());
  auto target = folder / "Makefile";
  auto old = sample_content(500, 42);
  write_bytes(target, old);
  auto done = read(broken, target);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "leaf fragment content size 990 does not match expected 1000");
  EXPECT_TRUE(same(file_bytes(target), old));
  EXPECT_FALSE(std::filesystem::exists(folder / "Makefile..murvtmp"));
}

// A single fragment goes through a temporary sibling too: when that cannot be written, the
// target keeps its old content instead of being cut short.
TEST_F(ReadFile, FailedSingleFragmentWriteKeepsTheOldFile) {
  Address address = builder.leaf(sample_content(5000, 16));
  auto target = folder / "notes.txt";
  auto old = sample_content(800, 43);
  write_bytes(target, old);
  // Something that is not a file already sits where the temporary file would go.
  std::filesystem::create_directories(folder / "notes.txt.murvtmp" / "inside");
  auto done = read(address, target);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message().rfind("write to file: " + target.string(), 0), 0u) << done.error().message();
  EXPECT_TRUE(same(file_bytes(target), old));
}

TEST_F(ReadFile, DamagedLeafIsNotWritten) {
  auto content = sample_content(300000, 14);
  Address root = builder.tree(content, 100000, 10, 0, false);
  std::vector<std::uint8_t> damaged(content.begin() + 100000, content.begin() + 200000);
  damaged[5] ^= 1;
  builder.put(Fragment{0, 100000, 100000}, Bytes::copy_of(damaged),
              blake3_hash(std::span(content).subspan(100000, 100000)));
  auto target = folder / "damaged.bin";
  auto done = read(root, target);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message().rfind("fragment hash mismatch, got ", 0), 0u) << done.error().message();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(folder / "damaged.bin.murvtmp"));
}

TEST_F(ReadFile, WritesInPlaceWhenAsked) {
  auto content = sample_content(600000, 15);
  Address root = builder.tree(content, 100000, 10);
  auto target = folder / "in-place.bin";
  write_bytes(target, sample_content(900000, 3));  // longer: cut to the content's length
  auto done = read(root, target, std::nullopt, ReadOptions{.write_in_place = 1, .sync_data = 1});
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(same(file_bytes(target), content));
}

// The reader of the kill test: runs only when the parent starts this binary for it.
TEST(ReadFileKill, DISABLED_ChildReadsSlowly) {
  const char* target = std::getenv("MURV_READ_KILL_TARGET");
  if (!target) GTEST_SKIP();
  TreeBuilder builder;
  auto content = sample_content(4 * 1024 * 1024, 21);
  Address root = builder.tree(content, 16 * 1024, 300, 0, false);
  auto slow = std::make_shared<ScriptedStore>(builder.store);
  // One leaf at a time, slowly: the read takes seconds.
  auto one_at_a_time = std::make_shared<base::Semaphore>(1);
  slow->before_read = [one_at_a_time]() -> base::Task<void> {
    auto permit = co_await one_at_a_time->acquire(1);
    co_await base::sleep_for(std::chrono::milliseconds(20));
  };
  FetchContext context{ReadOptions{.decompress = 1, .verify = 1, .local_first = 1}, slow, builder.partition, nullptr};
  auto done = run(read_into_file(std::nullopt, context, root, target));
  ADD_FAILURE() << "the read was not killed: " << text_of(done);
}

TEST(ReadFileKill, KilledReaderLeavesTheOldFile) {
  auto folder = fresh_folder("kill");
  auto target = folder / "report.txt";
  auto old = sample_content(3000, 77);
  write_bytes(target, old);
  auto temporary = temporary_sibling(target, kStorageTempSuffix);

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::setenv("MURV_READ_KILL_TARGET", target.c_str(), 1);
    char filter[] = "--gtest_filter=ReadFileKill.DISABLED_ChildReadsSlowly";
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter, disabled, nullptr};
    ::execv("/proc/self/exe", argv);
    ::_exit(127);
  }
  // Kill it while the temporary file is being filled.
  bool writing = false;
  for (int i = 0; i < 3000 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writing = std::filesystem::exists(temporary);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(writing) << "the reader never created " << temporary;
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_TRUE(same(file_bytes(target), old));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace murv::storage
