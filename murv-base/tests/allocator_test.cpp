#include "murv-base/src/allocator/allocator.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mimalloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "murv-base/src/allocator/growvec/growvec.hpp"
#include "murv-base/src/allocator/sanitizer_heap.hpp"
#include "murv-base/src/allocator/tracking.hpp"

extern char** environ;

namespace murv::base {
namespace {

bool aligned(const void* p, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

// Whether a block lies in mimalloc's memory. Under AddressSanitizer mimalloc's
// region map does not cover its own blocks, and under ThreadSanitizer the
// built-in allocator is the sanitizer's heap, so the question is not asked there.
#if defined(MURV_SANITIZER_OWNS_HEAP)
constexpr bool kCanTellBuiltinBlocks = false;
#else
constexpr bool kCanTellBuiltinBlocks = true;
#endif

TEST(AllocatorChoiceRule, WordsAnywhereCaseSensitive) {
  struct Case {
    const char* value;
    AllocatorChoice choice;
  };
  const Case cases[] = {
      {nullptr, {false, false}},
      {"", {false, false}},
      {"tracking", {false, true}},
      {"system", {true, false}},
      {"system+tracking", {true, true}},
      {"my-systems", {true, false}},
      {"SYSTEM", {false, false}},
      {"Tracking", {false, false}},
      {"mimalloc", {false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_allocator_choice(c.value), c.choice) << (c.value ? c.value : "(unset)");
  }
}

TEST(GeneralAllocators, BlocksHaveTheirAlignmentAndSurviveReallocation) {
  for (Allocator* allocator : {&builtin_allocator(), &system_allocator()}) {
    for (std::size_t alignment : {1, 8, 16, 64, 4096}) {
      SCOPED_TRACE(testing::Message() << (allocator == &system_allocator() ? "system" : "builtin") << " alignment "
                                      << alignment);
      auto* block = static_cast<unsigned char*>(allocator->allocate_zeroed(alignment, 100));
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(aligned(block, alignment));
      for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0) << i;
      for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i);

      auto* grown = static_cast<unsigned char*>(allocator->reallocate(block, alignment, 100, 5000));
      ASSERT_NE(grown, nullptr);
      EXPECT_TRUE(aligned(grown, alignment));
      for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], i) << i;

      auto* shrunk = static_cast<unsigned char*>(allocator->reallocate(grown, alignment, 5000, 10));
      ASSERT_NE(shrunk, nullptr);
      EXPECT_TRUE(aligned(shrunk, alignment));
      for (int i = 0; i < 10; ++i) ASSERT_EQ(shrunk[i], i) << i;
      allocator->release(shrunk, alignment, 10);

      void* plain = allocator->allocate(alignment, 24);
      ASSERT_NE(plain, nullptr);
      EXPECT_TRUE(aligned(plain, alignment));
      allocator->release(plain, alignment, 24);
    }
  }
}

TEST(GeneralAllocators, SystemHeapIsNotTheBuiltinOne) {
  if (!kCanTellBuiltinBlocks) GTEST_SKIP() << "no region map under the sanitizer";
  void* from_system = system_allocator().allocate(16, 64);
  void* from_builtin = builtin_allocator().allocate(16, 64);
  EXPECT_FALSE(mi_is_in_heap_region(from_system));
  EXPECT_TRUE(mi_is_in_heap_region(from_builtin));
  system_allocator().release(from_system, 16, 64);
  builtin_allocator().release(from_builtin, 16, 64);
}

TEST(PrivateHeaps, CountBytesAndBlocksOutstanding) {
  for (Allocator* heap : {&chunk_heap(), &name_heap()}) {
    auto usage = [&] { return heap == &chunk_heap() ? chunk_heap_usage() : name_heap_usage(); };
    HeapUsage before = usage();
    void* a = heap->allocate(8, 3072);
    void* b = heap->allocate_zeroed(4, 1024);
    EXPECT_EQ(usage().bytes - before.bytes, 4096);
    EXPECT_EQ(usage().blocks - before.blocks, 2);
    b = heap->reallocate(b, 4, 1024, 2048);
    EXPECT_EQ(usage().bytes - before.bytes, 5120);
    heap->release(a, 8, 3072);
    heap->release(b, 4, 2048);
    EXPECT_EQ(usage().bytes, before.bytes);
    EXPECT_EQ(usage().blocks, before.blocks);
  }
}

TEST(TrackingRecordCodec, FieldsAreLittleEndianInOrder) {
  TrackingRecord record;
  record.time_us = 0x0102;
  record.address = 0xAABBCCDD;
  record.size = kReleaseSize;
  for (std::size_t i = 0; i < kTrackingFrames; ++i) record.frames[i] = 0x1000 + i;
  std::array<std::byte, kTrackingRecordSize> bytes;
  encode_tracking_record(record, bytes);
  EXPECT_EQ(bytes[0], std::byte{0x02});
  EXPECT_EQ(bytes[1], std::byte{0x01});
  EXPECT_EQ(bytes[8], std::byte{0xDD});
  EXPECT_EQ(bytes[16], std::byte{0xFF});
  EXPECT_EQ(bytes[23], std::byte{0xFF});
  EXPECT_EQ(bytes[24], std::byte{8});
  EXPECT_EQ(bytes[32], std::byte{0x00});
  EXPECT_EQ(bytes[33], std::byte{0x10});
  EXPECT_EQ(bytes[88], std::byte{0x07});
  TrackingRecord back = decode_tracking_record(bytes);
  EXPECT_EQ(back.time_us, record.time_us);
  EXPECT_EQ(back.address, record.address);
  EXPECT_EQ(back.size, record.size);
  EXPECT_EQ(back.frame_count, 8u);
  EXPECT_EQ(back.frames, record.frames);
}

// ---------------------------------------------------------------------------
// The allocator is chosen once per process, so each setting runs in a child:
// this test binary again, with MURV_ALLOCATOR set, in its own working folder,
// running only the disabled test below. The child checks what it can see from
// inside and writes what the parent must find in the dump.

constexpr const char* kExpectationVariable = "MURV_TEST_ALLOCATOR_EXPECT";

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<TrackingRecord> read_dump(const std::filesystem::path& path) {
  std::vector<TrackingRecord> records;
  std::ifstream in(path, std::ios::binary);
  std::array<std::byte, kTrackingRecordSize> bytes;
  while (in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) records.push_back(decode_tracking_record(bytes));
  return records;
}

// Expectation text: "<system 0|1><tracking 0|1><dump 0|1>".
TEST(AllocatorChild, DISABLED_ReportsItsChoice) {
  std::string expect = env_or_empty(kExpectationVariable);
  ASSERT_EQ(expect.size(), 3u) << "run only from AllocatorProcess tests";
  const bool system = expect[0] == '1';
  const bool tracking = expect[1] == '1';
  const bool dump = expect[2] == '1';

  AllocatorChoice choice = select_allocator();
  EXPECT_EQ(choice.system, system);
  EXPECT_EQ(choice.tracking, tracking);
  EXPECT_EQ(tracking_enabled(), tracking);
  EXPECT_EQ(&select_chunk_allocator(), system ? &system_allocator() : &chunk_heap());
  EXPECT_EQ(select_name_allocator(), system ? nullptr : &name_heap());

  void* block = dispatch_allocate(16, 100);
  if (kCanTellBuiltinBlocks) {
    EXPECT_EQ(mi_is_in_heap_region(block), !system);
  }
  void* moved = dispatch_reallocate(block, 16, 100, 1 << 20);
  dispatch_release(moved, 16, 1 << 20);
  void* wide = dispatch_allocate(64, 200);
  EXPECT_TRUE(aligned(wide, 64));
  wide = dispatch_reallocate(wide, 64, 200, 400);
  EXPECT_TRUE(aligned(wide, 64));
  dispatch_release(wide, 64, 400);

  std::uint64_t through_new = 0;
#if !defined(MURV_SANITIZER_OWNS_HEAP)
  auto* item = new std::uint64_t(7);
  through_new = reinterpret_cast<std::uintptr_t>(item);
  EXPECT_EQ(mi_is_in_heap_region(item), !system);
  delete item;
#endif
  {
    // A chunk from the chunk heap is tracked; one from the system heap is not.
    GrowVec<std::uint32_t, 256> chunked;
    growvec_push(chunked, 1);
  }

  std::ofstream("expected.txt") << reinterpret_cast<std::uintptr_t>(block) << ' '
                                << reinterpret_cast<std::uintptr_t>(moved) << ' ' << through_new << '\n';
  if (dump) {
    // The writer thread appends in the background; wait for the last record of ours.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::vector<TrackingRecord> records = read_dump(kAllocationDumpName);
      bool seen = false;
      for (const auto& r : records) seen |= r.address == reinterpret_cast<std::uintptr_t>(moved) && r.size == kReleaseSize;
      if (seen) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "dump never reached our records";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto status = std::filesystem::symlink_status(kAllocationDumpName);
    EXPECT_TRUE(!std::filesystem::exists(status) || std::filesystem::is_symlink(status));
  }
}

class AllocatorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "murv-alloc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the child test in dir_ with MURV_ALLOCATOR = value (nullopt: unset).
  int run_child(std::optional<std::string> value, const std::string& expectation) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("MURV_ALLOCATOR=", 0) == 0 || entry.rfind(kExpectationVariable, 0) == 0) continue;
      env.push_back(entry);
    }
    if (value) env.push_back("MURV_ALLOCATOR=" + *value);
    env.push_back(std::string(kExpectationVariable) + "=" + expectation);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=AllocatorChild.DISABLED_ReportsItsChoice";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
};

TEST_F(AllocatorProcess, EachSettingSelectsItsAllocator) {
  struct Case {
    std::optional<std::string> value;
    const char* expectation;  // system, tracking, dump
  };
  const Case cases[] = {
      {std::nullopt, "000"},      {"system", "100"},           {"SYSTEM", "000"},
      {"Tracking", "000"},        {"tracking", "011"},         {"system,tracking", "111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    std::filesystem::remove(dir_ / kAllocationDumpName);
    ASSERT_EQ(run_child(c.value, c.expectation), 0);
    EXPECT_EQ(std::filesystem::exists(dir_ / kAllocationDumpName), c.expectation[2] == '1');
  }
}

TEST_F(AllocatorProcess, TrackingWritesWellFormedRecords) {
  ASSERT_EQ(run_child("tracking", "011"), 0);
  std::uint64_t block = 0, moved = 0, through_new = 0;
  std::ifstream(dir_ / "expected.txt") >> block >> moved >> through_new;
  ASSERT_NE(block, 0u);

  std::uint64_t size = std::filesystem::file_size(dir_ / kAllocationDumpName);
  EXPECT_EQ(size % kTrackingRecordSize, 0u);
  std::vector<TrackingRecord> records = read_dump(dir_ / kAllocationDumpName);
  ASSERT_FALSE(records.empty());
  for (const TrackingRecord& r : records) {
    ASSERT_EQ(r.frame_count, 8u);
    ASSERT_NE(r.address, 0u);
    ASSERT_NE(r.frames[0], 0u);
    // Frames stop at the first zero slot.
    bool ended = false;
    for (std::uint64_t frame : r.frames) {
      if (frame == 0) ended = true;
      ASSERT_TRUE(frame == 0 || !ended);
    }
  }

  // Our records, in order: allocate(block, 100); reallocate gives a release of
  // block and an allocation of moved carrying the old size 100; release(moved).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> wanted = {
      {block, 100}, {block, kReleaseSize}, {moved, 100}, {moved, kReleaseSize}};
  std::size_t next = 0;
  std::uint64_t last_time = 0;
  for (const TrackingRecord& r : records) {
    if (next < wanted.size() && r.address == wanted[next].first && r.size == wanted[next].second) {
      EXPECT_GE(r.time_us, last_time);
      last_time = r.time_us;
      ++next;
    }
  }
  EXPECT_EQ(next, wanted.size()) << "found only " << next << " of our records in order";

  if (through_new != 0) {
    bool allocated = false, released = false;
    for (const TrackingRecord& r : records) {
      allocated |= r.address == through_new && r.size == sizeof(std::uint64_t);
      released |= r.address == through_new && r.size == kReleaseSize;
    }
    EXPECT_TRUE(allocated && released) << "operator new did not go through the dispatcher";
  }

  // The chunk heap is tracked like the dispatcher.
  bool chunk_seen = false;
  for (const TrackingRecord& r : records) chunk_seen |= r.size == 1024;
  EXPECT_TRUE(chunk_seen);
}

TEST_F(AllocatorProcess, DumpIsNeverWrittenThroughALink) {
  std::filesystem::path target = dir_ / "precious.txt";
  std::ofstream(target) << "keep me";
  std::filesystem::create_symlink(target, dir_ / kAllocationDumpName);
  // The child runs normally with tracking on and writes no dump.
  ASSERT_EQ(run_child("tracking", "010"), 0);
  std::string content;
  std::getline(std::ifstream(target), content);
  EXPECT_EQ(content, "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / kAllocationDumpName));
}

}  // namespace
}  // namespace murv::base
