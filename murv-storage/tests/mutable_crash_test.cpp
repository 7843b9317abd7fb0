// A level change killed part-way completes on the next open. The killed process is a
// fresh run of this test binary (the child test below), stopped with SIGKILL at one
// step of its fan-out commit.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "murv-storage/src/local/mutable/mutable_commit.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

extern char** environ;

namespace murv::storage {
namespace {

using testing::run;
using testing::TempDir;

constexpr std::uint32_t kBefore = 500;   // records committed before the level change
constexpr std::uint32_t kAfter = 1001;   // records when the group splits
constexpr std::uint8_t kGroup = 0x5C;

MutableKey key_of(std::uint32_t n) {
  MutableKey key{};
  key[0] = kGroup;
  key[1] = static_cast<std::uint8_t>(n * 13);
  for (int i = 0; i < 4; ++i) key[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return key;
}

MutableValue value_of(std::uint32_t n) {
  MutableValue value{};
  for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(n >> (8 * i));
  value[31] = 1;
  return value;
}

const Partition kPartition{7};

FanOutStep kill_step;
std::uint32_t kill_level;

void kill_at_step(FanOutStep step) {
  // Only the level change of the split: the first commit of the group is let through.
  if (step == kill_step && kill_level != 0) ::kill(::getpid(), SIGKILL);
}

TEST(MutableCrashChild, FillsAGroupAndDiesDuringItsLevelChange) {
  const char* dir = std::getenv("MURV_MUTABLE_CRASH_DIR");
  const char* step = std::getenv("MURV_MUTABLE_CRASH_STEP");
  if (dir == nullptr || step == nullptr) GTEST_SKIP() << "runs only as the child of the crash test";
  kill_step = static_cast<FanOutStep>(std::atoi(step));
  auto store = run(open_mutable_store(std::filesystem::path(dir)));
  ASSERT_TRUE(store);
  for (std::uint32_t i = 0; i < kBefore; ++i) {
    ASSERT_TRUE(run((*store)->store(kPartition, key_of(i), value_of(i), MutableKeyType::BranchLatestPointer)));
  }
  set_fan_out_step_hook(&kill_at_step);
  ASSERT_TRUE(run((*store)->flush(true)));
  kill_level = 1;
  for (std::uint32_t i = kBefore; i < kAfter; ++i) {
    ASSERT_TRUE(run((*store)->store(kPartition, key_of(i), value_of(i), MutableKeyType::BranchLatestPointer)));
  }
  (void)run((*store)->flush(true));
  FAIL() << "the level change should not have finished";
}

int run_child(const std::filesystem::path& dir, FanOutStep step) {
  std::string filter = "--gtest_filter=MutableCrashChild.*";
  std::string exe = "/proc/self/exe";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.push_back("MURV_MUTABLE_CRASH_DIR=" + dir.string());
  env_strings.push_back("MURV_MUTABLE_CRASH_STEP=" + std::to_string(static_cast<int>(step)));
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(MutableCrash, AnInterruptedLevelChangeCompletesOnTheNextOpen) {
  struct Case {
    FanOutStep step;
    bool committed;  // whether the new level was recorded before the kill
  };
  const Case cases[] = {
      {FanOutStep::NewFilesWritten, false}, {FanOutStep::PendingWritten, true}, {FanOutStep::FirstRenamed, true},
      {FanOutStep::AllRenamed, true},       {FanOutStep::MarkerWritten, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const int status = run_child(dir.path(), c.step);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << int(c.step) << " status " << status;
    const auto group_dir = dir / "mutable" / "index" / "5c";
    EXPECT_TRUE(std::filesystem::exists(group_dir / "level.pending") || !c.committed ||
                c.step == FanOutStep::NewFilesWritten);

    auto store = run(open_mutable_store(dir.path()));
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_FALSE(std::filesystem::exists(group_dir / "level.pending"));
    auto& group = (*store)->group(kGroup);
    EXPECT_EQ(group.level.load(), c.committed ? 32u : 1u) << int(c.step);
    const std::uint32_t expected = c.committed ? kAfter : kBefore;
    for (std::uint32_t i = 0; i < expected; ++i) {
      auto value = run((*store)->load(kPartition, key_of(i), MutableKeyType::BranchLatestPointer));
      ASSERT_TRUE(value) << "step " << int(c.step) << " record " << i;
      EXPECT_EQ(*value, value_of(i));
    }
    auto listed = run(collect_listing((*store)->list(Partition{}, MutableKeyType::BranchLatestPointer)));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), expected) << int(c.step);
  }
}

}  // namespace
}  // namespace murv::storage
