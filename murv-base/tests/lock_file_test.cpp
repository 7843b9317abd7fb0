#include "murv-base/src/fs/lock/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/platform/file_lock.hpp"
#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/tests/temp_folder.hpp"

namespace murv::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;
using testing::write_file;

struct Record {
  LogLevel level;
  std::string target;
  std::string message;
};

std::mutex records_mutex;
std::vector<Record> records;

void capture(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(records_mutex);
  records.push_back({level, std::string(target), std::string(message)});
}

std::vector<Record> captured() {
  std::lock_guard lock(records_mutex);
  return records;
}

// True when another open of the file cannot take its lock, i.e. someone holds it.
bool is_held(const fs::path& lock_file) {
  auto fd = platform::open_lock_file(lock_file);
  if (!fd) return false;
  return platform::try_lock_exclusive(*fd) == platform::LockAttempt::held_elsewhere;
}

// How many descriptors of this process are open on the file.
int open_descriptors(const fs::path& file) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == file) ++count;
  }
  return count;
}

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

Task<void> tick(std::atomic<int>& ticks, int count) {
  for (int i = 0; i < count; ++i) {
    co_await sleep_for(1ms);
    ++ticks;
  }
}

class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(records_mutex);
    records.clear();
    set_log_hook(&capture);
    set_min_log_level(LogLevel::None);
  }
  void TearDown() override {
    set_log_hook(nullptr);
    set_min_log_level(LogLevel::None);
  }

  LockResult run(Task<LockResult> task) { return block_on(runtime.handle(), std::move(task)); }

  TempFolder temp;
  fs::path root = fs::canonical(temp.path());
  Runtime runtime{RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1}};
};

TEST_F(LockFileTest, LockFileBesideTheGuardedFile) {
  fs::create_directories(root / "store");
  fs::create_directory_symlink(root / "store", root / "link");
  struct Case {
    std::string path;
    std::string lock_file;  // relative to the canonical temporary folder
  };
  const Case cases[] = {
      {"store/tokenstore.toml", "store/tokenstore.toml.lock"},
      {"link/tokenstore.toml", "store/tokenstore.toml.lock"},
      {"store/", "store.lock"},
      {"store//.//", "store.lock"},
      {"store/../store/config.toml", "store/config.toml.lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    {
      auto guard = run(acquire_file_lock(temp.path() / c.path, false));
      ASSERT_TRUE(guard) << guard.error().message();
      EXPECT_TRUE(is_held(root / c.lock_file));
    }
    EXPECT_FALSE(is_held(root / c.lock_file));
    EXPECT_TRUE(fs::exists(root / c.lock_file));
    EXPECT_EQ(fs::file_size(root / c.lock_file), 0u);
  }
}

TEST_F(LockFileTest, PathsWithoutAFileOrFolder) {
  struct Case {
    std::string path;
    bool create_folders;
    std::optional<int> os_error;  // none: the "no file" message; 0: any system error
  };
  const Case cases[] = {
      {"/", false, std::nullopt},
      {"", true, std::nullopt},
      {".", false, std::nullopt},
      {(root / "store" / "..").string(), true, std::nullopt},
      {"tokenstore.toml", true, 0},  // a bare name has an empty folder, which has no canonical form
      {(root / "missing" / "config.toml").string(), false, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto guard = run(acquire_file_lock(c.path, c.create_folders));
    ASSERT_FALSE(guard);
    if (c.os_error) {
      EXPECT_EQ(guard.error().kind, IoError::Kind::os);
      if (*c.os_error != 0) {
        EXPECT_EQ(guard.error().code, *c.os_error);
      }
    } else {
      EXPECT_EQ(guard.error().message(), "Acquiring file lock on path with no file");
    }
  }
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_FALSE(fs::exists(root / "store"));
}

TEST_F(LockFileTest, CreatesMissingFoldersWhenAsked) {
  auto guard = run(acquire_file_lock(root / "a" / "b" / "registry.toml", true));
  ASSERT_TRUE(guard) << guard.error().message();
  EXPECT_TRUE(is_held(root / "a" / "b" / "registry.toml.lock"));
  EXPECT_FALSE(fs::exists(root / "a" / "b" / "registry.toml"));
}

TEST_F(LockFileTest, LockDirectoryUsesTheCanonicalFolder) {
  fs::create_directories(root / ".murv");
  fs::create_directory_symlink(root / ".murv", root / "alias");
  auto guard = run(lock_directory(root / "alias"));
  ASSERT_TRUE(guard) << guard.error().message();
  EXPECT_TRUE(is_held(root / ".murv" / "lock"));
  EXPECT_FALSE(fs::exists(root / "alias" / "lock") && fs::is_symlink(root / "alias" / "lock"));

  auto missing = run(lock_directory(root / "nowhere"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(root / "nowhere"));
}

TEST_F(LockFileTest, LockFileThatCannotBeCreatedIsAnError) {
  write_file(root / "plain-file", "x");
  fs::create_directories(root / "guarded");
  fs::create_symlink(root / "elsewhere", root / "guarded" / "lock");
  fs::create_symlink(root / "elsewhere", root / "g.lock");
  struct Case {
    const char* name;
    Task<LockResult> (*start)(const fs::path& root);
    IoError::Kind kind;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"folder is a file", [](const fs::path& r) { return wait_file_lock(r / "plain-file" / "lock"); },
       IoError::Kind::os, ENOTDIR, ""},
      // The creating open never follows a link, so nothing appears at the link's target.
      {"dangling link", [](const fs::path& r) { return lock_directory(r / "guarded"); }, IoError::Kind::os, ELOOP,
       ""},
      {"wait failure inside acquire", [](const fs::path& r) { return acquire_file_lock(r / "g", false); },
       IoError::Kind::other, 0, "Failed to acquire lock file \"" + (root / "g.lock").string() + "\""},
      {"guarded folder is a file",
       [](const fs::path& r) { return acquire_file_lock(r / "plain-file" / "config.toml", true); },
       IoError::Kind::other, 0,
       "Failed to acquire lock file \"" + (root / "plain-file" / "config.toml.lock").string() + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto guard = run(c.start(root));
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().kind, c.kind);
    EXPECT_EQ(guard.error().code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(guard.error().message(), c.message);
    }
  }
  EXPECT_FALSE(fs::exists(root / "elsewhere"));
  EXPECT_EQ(open_descriptors(root / "plain-file"), 0);
}

TEST_F(LockFileTest, SecondTaskWaitsForTheFirstGuard) {
  std::optional<LockResult> first = run(lock_directory(root));
  ASSERT_TRUE(*first);
  auto second = spawn_on(runtime.handle(), lock_directory(root));
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(second.is_finished());

  first.reset();
  auto outcome = block_on(runtime.handle(), second.join());
  ASSERT_TRUE(outcome && outcome->has_value());
  EXPECT_TRUE(is_held(root / "lock"));
  EXPECT_TRUE(captured().empty());
}

TEST_F(LockFileTest, WarnsOnceWhileWaiting) {
  auto holder = platform::open_lock_file(root / "lock");
  ASSERT_TRUE(holder);
  ASSERT_EQ(platform::try_lock_exclusive(*holder), platform::LockAttempt::acquired);

  auto waiter = spawn_on(runtime.handle(), wait_file_lock(root / "lock", LockWaitSettings{.warn_after = 50ms}));
  ASSERT_TRUE(eventually([] { return !captured().empty(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(waiter.is_finished());

  holder->reset();
  auto outcome = block_on(runtime.handle(), waiter.join());
  ASSERT_TRUE(outcome && outcome->has_value());
  auto warnings = captured();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, LogLevel::Warn);
  EXPECT_EQ(warnings[0].target, "murv_base::fs::lock");
  EXPECT_EQ(warnings[0].message, "Still waiting for lock \"" + (root / "lock").string() +
                                     "\" held by another process after 0 seconds");
}

TEST_F(LockFileTest, FilteredWarningIsNotWrittenLater) {
  set_min_log_level(LogLevel::Error);
  auto holder = platform::open_lock_file(root / "lock");
  ASSERT_TRUE(holder);
  ASSERT_EQ(platform::try_lock_exclusive(*holder), platform::LockAttempt::acquired);

  auto waiter = spawn_on(runtime.handle(), wait_file_lock(root / "lock", LockWaitSettings{.warn_after = 10ms}));
  std::this_thread::sleep_for(60ms);
  set_min_log_level(LogLevel::None);
  std::this_thread::sleep_for(60ms);
  holder->reset();
  auto outcome = block_on(runtime.handle(), waiter.join());
  ASSERT_TRUE(outcome && outcome->has_value());
  EXPECT_TRUE(captured().empty());
}

TEST_F(LockFileTest, CancelledWaiterClosesItsLockFile) {
  std::optional<LockResult> holder = run(lock_directory(root));
  ASSERT_TRUE(*holder);
  EXPECT_EQ(open_descriptors(root / "lock"), 1);

  auto waiter = spawn_on(runtime.handle(), lock_directory(root));
  ASSERT_TRUE(eventually([&] { return open_descriptors(root / "lock") == 2; }));
  waiter.abort();
  auto outcome = block_on(runtime.handle(), waiter.join());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().cancelled());
  EXPECT_EQ(open_descriptors(root / "lock"), 1);

  holder.reset();
  auto later = run(lock_directory(root));
  EXPECT_TRUE(later);
}

// Another process holds the lock: the waiter sleeps on the runtime's timer, so the only worker
// thread keeps running other tasks, and it warns once.
TEST_F(LockFileTest, WaitingForAnotherProcessLeavesTheThreadFree) {
  fs::path lock_file = root / "lock";
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only plain system calls here: the child of a threaded process. Its copy of
    // the write end is closed so that a parent dying early lets it go.
    ::close(to_child[1]);
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    char byte = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'L' : 'F';
    (void)!::write(from_child[1], &byte, 1);
    (void)!::read(to_child[0], &byte, 1);
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  char reply = 0;
  ASSERT_EQ(::read(from_child[0], &reply, 1), 1);
  ASSERT_EQ(reply, 'L');

  auto waiter = spawn_on(runtime.handle(), wait_file_lock(lock_file, LockWaitSettings{.warn_after = 100ms}));
  std::atomic<int> ticks{0};
  auto ticker = spawn_on(runtime.handle(), tick(ticks, 50));
  auto ticked = block_on(runtime.handle(), ticker.join());
  EXPECT_TRUE(ticked);
  EXPECT_EQ(ticks.load(), 50);
  EXPECT_FALSE(waiter.is_finished());
  ASSERT_TRUE(eventually([] { return !captured().empty(); }));

  char release = 'R';
  ASSERT_EQ(::write(to_child[1], &release, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto outcome = block_on(runtime.handle(), waiter.join());
  ASSERT_TRUE(outcome && outcome->has_value());
  EXPECT_EQ(captured().size(), 1u);
  ::close(to_child[1]);
  ::close(from_child[0]);
}

}  // namespace
}  // namespace murv::base
