// Crash safety of the mutable store. The killed process is a fresh run of this test
// binary, started by the tests below: either it fills a group and is stopped with
// SIGKILL at one step of the group's level change, or it stores and flushes in a
// loop, with write-behind on, until the parent kills it at a random moment.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "murv-storage/src/local/immutable/store_rules.hpp"
#include "murv-storage/src/local/mutable/mutable_commit.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/tests/storage_test_support.hpp"


namespace murv::storage {
namespace {

using testing::run;
using testing::start_test_child;
using testing::TempDir;

constexpr const char* kDirEnv = "MURV_MUTABLE_CRASH_DIR";
constexpr const char* kStepEnv = "MURV_MUTABLE_CRASH_STEP";
constexpr const char* kRoundEnv = "MURV_MUTABLE_CRASH_ROUND";
constexpr const char* kFdEnv = "MURV_MUTABLE_CRASH_FD";

constexpr std::uint32_t kBefore = 500;  // records committed before the level change
constexpr std::uint32_t kAfter = 1001;  // records when the group splits
constexpr std::uint8_t kGroup = 0x5C;
const Partition kPartition{7};

MutableKey key_of(std::uint32_t n, std::uint8_t group = kGroup) {
  MutableKey key{};
  key[0] = group;
  key[1] = static_cast<std::uint8_t>(n * 13);
  for (int i = 0; i < 4; ++i) key[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return key;
}

MutableValue value_of(std::uint32_t n, std::uint32_t version = 0) {
  MutableValue value{};
  for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(n >> (8 * i));
  for (int i = 0; i < 4; ++i) value[4 + i] = static_cast<std::uint8_t>(version >> (8 * i));
  value[31] = 1;
  return value;
}

// ---- The children --------------------------------------------------------------------

FanOutStep kill_step;
bool kill_armed = false;

void kill_at_step(FanOutStep step) {
  // Only the level change of the split: the group's first commit is let through.
  if (kill_armed && step == kill_step) ::kill(::getpid(), SIGKILL);
}

[[noreturn]] void level_change_child(const char* dir, FanOutStep step) {
  kill_step = step;
  set_fan_out_step_hook(&kill_at_step);
  auto store = run(open_mutable_store(std::filesystem::path(dir)));
  if (!store) std::_Exit(3);
  for (std::uint32_t i = 0; i < kBefore; ++i) {
    if (!run((*store)->store(kPartition, key_of(i), value_of(i), MutableKeyType::BranchLatestPointer))) std::_Exit(4);
  }
  if (!run((*store)->flush(true))) std::_Exit(5);
  kill_armed = true;
  for (std::uint32_t i = kBefore; i < kAfter; ++i) {
    if (!run((*store)->store(kPartition, key_of(i), value_of(i), MutableKeyType::BranchLatestPointer))) std::_Exit(4);
  }
  (void)run((*store)->flush(true));
  std::_Exit(2);  // the level change should never have finished
}

// Record n of the loop child is rewritten in every batch that touches it; the value
// says in which batch. After each flush that returned the child reports the batch.
constexpr std::uint32_t kLoopKeys = 3000;
constexpr std::uint32_t kPerBatch = 400;

// Two groups of 1500 records: both outgrow their first bucket while the child runs.
std::uint8_t loop_group(std::uint32_t n) { return static_cast<std::uint8_t>(n % 2); }

[[noreturn]] void store_loop_child(const char* dir, std::uint32_t round, int fd) {
  MutableStoreSettings settings;
  settings.write_behind_seconds = 1;  // background writes race the flushes
  auto store = run(open_mutable_store(std::filesystem::path(dir), settings));
  if (!store) std::_Exit(3);
  for (std::uint32_t batch = 1;; ++batch) {
    for (std::uint32_t i = 0; i < kPerBatch; ++i) {
      const std::uint32_t n = (batch * kPerBatch + i) % kLoopKeys;
      if (!run((*store)->store(kPartition, key_of(n, loop_group(n)), value_of(n, (round << 16) | batch),
                               MutableKeyType::BranchId))) {
        std::_Exit(4);
      }
    }
    if (!run((*store)->flush(batch % 2 == 0))) std::_Exit(5);
    if (::write(fd, &batch, sizeof batch) != sizeof batch) std::_Exit(6);
  }
}

// Runs before the tests when this binary was started as a child.
const bool child_started = [] {
  const char* dir = std::getenv(kDirEnv);
  if (dir == nullptr) return false;
  if (const char* step = std::getenv(kStepEnv)) level_change_child(dir, static_cast<FanOutStep>(std::atoi(step)));
  store_loop_child(dir, static_cast<std::uint32_t>(std::atoi(std::getenv(kRoundEnv))),
                   std::atoi(std::getenv(kFdEnv)));
}();

pid_t start_child(const std::vector<std::string>& extra) { return start_test_child(extra); }

int wait_child(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// No bucket file had to be set aside as undecodable.
bool nothing_set_aside(const std::filesystem::path& root) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "mutable", ec)) {
    if (is_quarantine_name(entry.path().filename().string())) return false;
  }
  return true;
}

// ---- The tests -----------------------------------------------------------------------

TEST(MutableCrash, AnInterruptedLevelChangeCompletesOnTheNextOpen) {
  struct Case {
    FanOutStep step;
    bool committed;  // whether the new level was recorded ("level.pending" written) before the kill
  };
  const Case cases[] = {
      {FanOutStep::NewFilesWritten, false}, {FanOutStep::PendingWritten, true}, {FanOutStep::FirstRenamed, true},
      {FanOutStep::AllRenamed, true},       {FanOutStep::MarkerWritten, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step));
    TempDir dir;
    const pid_t pid = start_child({std::string(kDirEnv) + "=" + dir.path().string(),
                                   std::string(kStepEnv) + "=" + std::to_string(static_cast<int>(c.step))});
    ASSERT_GT(pid, 0);
    const int status = wait_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own with " << WEXITSTATUS(status);
    const auto group_dir = dir / "mutable" / "index" / "5c";
    EXPECT_EQ(std::filesystem::exists(group_dir / "level.pending"), c.committed);
    if (!c.committed) {
      EXPECT_TRUE(std::filesystem::exists(group_dir / "index_00.new")) << "killed before the new files were written";
    }

    {
      auto store = run(open_mutable_store(dir.path()));
      ASSERT_TRUE(store) << store.error().message();
      EXPECT_FALSE(std::filesystem::exists(group_dir / "level.pending"));
      auto& group = (*store)->group(kGroup);
      EXPECT_EQ(group.level.load(), c.committed ? 32u : 1u);
      const std::uint32_t expected = c.committed ? kAfter : kBefore;
      for (std::uint32_t i = 0; i < expected; ++i) {
        auto value = run((*store)->load(kPartition, key_of(i), MutableKeyType::BranchLatestPointer));
        ASSERT_TRUE(value) << "record " << i;
        EXPECT_EQ(*value, value_of(i));
      }
      auto listed = run(collect_listing((*store)->list(Partition{}, MutableKeyType::BranchLatestPointer)));
      ASSERT_TRUE(listed);
      EXPECT_EQ(listed->size(), expected);
      // The store goes on: the records the kill lost are stored again and the
      // level change runs to its end.
      for (std::uint32_t i = expected; i < kAfter; ++i) {
        ASSERT_TRUE(run((*store)->store(kPartition, key_of(i), value_of(i), MutableKeyType::BranchLatestPointer)));
      }
      ASSERT_TRUE(run((*store)->flush(true)));
    }
    auto store = run(open_mutable_store(dir.path()));
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->group(kGroup).level.load(), 32u);
    auto listed = run(collect_listing((*store)->list(Partition{}, MutableKeyType::BranchLatestPointer)));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), kAfter);
  }
}

// A kill during any bucket write (a flush with or without `durable`, or a write-behind)
// loses nothing that a flush which had returned covered, and leaves no torn file.
TEST(MutableCrash, AKillDuringBucketWritesLosesNothingAFlushCovered) {
  TempDir dir;
  std::mt19937_64 random(20261217);
  constexpr std::uint32_t kRounds = 4;
  std::uint32_t flushed_batches = 0;
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = start_child({std::string(kDirEnv) + "=" + dir.path().string(),
                                   std::string(kRoundEnv) + "=" + std::to_string(round),
                                   std::string(kFdEnv) + "=" + std::to_string(fds[1])});
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    // Odd rounds kill at a moment counted from the start (perhaps before any flush
    // returned); even rounds wait for the first flushed batch, so that some flushes
    // always return whatever the machine's speed.
    std::uint32_t durable = 0;
    std::uint32_t batch = 0;
    if (round % 2 == 0 && ::read(fds[0], &batch, sizeof batch) == sizeof batch) durable = batch;
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 300 + random() % 1200 : random() % 600));
    ::kill(pid, SIGKILL);
    const int status = wait_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);
    while (::read(fds[0], &batch, sizeof batch) == sizeof batch) durable = batch;
    ::close(fds[0]);
    flushed_batches += durable;

    auto store = run(open_mutable_store(dir.path()));
    ASSERT_TRUE(store) << store.error().message();
    // Every record holds the value of the last flushed batch that wrote it, or of a
    // later batch of this round.
    for (std::uint32_t n = 0; n < kLoopKeys && durable > 0; ++n) {
      std::uint32_t last = 0;
      for (std::uint32_t b = 1; b <= durable; ++b) {
        const std::uint32_t first = (b * kPerBatch) % kLoopKeys;
        if ((n + kLoopKeys - first) % kLoopKeys < kPerBatch) last = b;
      }
      if (last == 0) continue;
      auto value = run((*store)->load(kPartition, key_of(n, loop_group(n)), MutableKeyType::BranchId));
      ASSERT_TRUE(value) << "record " << n << " written by flushed batch " << last;
      std::uint32_t version = 0;
      for (int i = 0; i < 4; ++i) version |= static_cast<std::uint32_t>((*value)[4 + i]) << (8 * i);
      EXPECT_EQ(version >> 16, round) << "record " << n;
      EXPECT_GE(version & 0xFFFF, last) << "record " << n;
    }
    EXPECT_TRUE(nothing_set_aside(dir.path()));
  }
  EXPECT_GT(flushed_batches, 0u) << "no flush ever returned before a kill";
}

}  // namespace
}  // namespace murv::storage
