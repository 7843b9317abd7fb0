// Crash safety: a child process puts and flushes in a loop and is killed
// with SIGKILL at random moments. After every kill the store opens, every
// fragment whose flush had returned is there and checks out, and nothing
// half-written is visible.
#include "immutable_test_support.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace murv::storage {
namespace {

using namespace immutable_testing;

constexpr const char* CHILD_DIR_ENV = "MURV_IMMUTABLE_CRASH_CHILD_DIR";
constexpr const char* CHILD_ROUND_ENV = "MURV_IMMUTABLE_CRASH_CHILD_ROUND";
constexpr const char* CHILD_FD_ENV = "MURV_IMMUTABLE_CRASH_CHILD_FD";

// Fragment k of round r, the same in the child and the parent.
TestFragment crash_fragment(std::uint64_t round, std::uint64_t k) {
  const std::uint64_t seed = (round << 32) | k;
  if (k % 5 == 0) return make_fragment(text_content(seed, 2000 + k % 900), {}, true);
  return make_fragment(make_content(seed, 40 + k % 400));
}

ImmutableStoreOptions crash_options() {
  ImmutableStoreOptions options = test_options();
  options.bucket_split_entries = 24;  // groups grow while the child runs
  options.write_delay = 0;            // background writes race the flushes
  return options;
}

// The child: puts batches and reports, after each flush returned, how many
// fragments of its round are durable. It runs until it is killed.
[[noreturn]] void crash_child(const char* dir, std::uint64_t round, int fd) {
  auto store = run(open_immutable_store(std::filesystem::path(dir), crash_options()));
  if (!store) std::_Exit(3);
  std::uint64_t k = 0;
  for (std::uint64_t batch = 0;; ++batch) {
    for (int i = 0; i < 40; ++i, ++k) {
      TestFragment f = crash_fragment(round, k);
      auto put = run((*store)->put(partition_of(static_cast<std::uint8_t>(k % 3)), f.address, f.header, f.payload,
                                   false));
      if (!put) std::_Exit(4);
    }
    if (!run((*store)->flush(batch % 2 == 0))) std::_Exit(5);
    std::uint64_t durable = k;
    if (::write(fd, &durable, sizeof durable) != sizeof durable) std::_Exit(6);
  }
}

// Runs before the tests when this binary was started as the child.
const bool child_started = [] {
  const char* dir = std::getenv(CHILD_DIR_ENV);
  if (dir == nullptr) return false;
  crash_child(dir, std::strtoull(std::getenv(CHILD_ROUND_ENV), nullptr, 10),
              static_cast<int>(std::strtol(std::getenv(CHILD_FD_ENV), nullptr, 10)));
}();

TEST(ImmutableStoreCrash, SurvivesSigkillDuringPutsAndFlushes) {
  TempRoot root;
  std::mt19937_64 rng(20240611);
  std::vector<std::uint64_t> durable_per_round;
  const int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Everything the child needs is built before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    env_strings.push_back(std::string(CHILD_DIR_ENV) + "=" + root.path().string());
    env_strings.push_back(std::string(CHILD_ROUND_ENV) + "=" + std::to_string(round));
    env_strings.push_back(std::string(CHILD_FD_ENV) + "=" + std::to_string(pipe_fds[1]));
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=-*";
    char* argv[] = {exe, filter, nullptr};
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      ::execve(exe, argv, envp.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // Kill at a random moment. Odd rounds count from the start, so that the kill
    // may come before the first flush returns; even rounds first wait for the
    // child's first report, so that some flushes always return whatever the
    // machine's speed, then kill in the middle of later batches.
    std::uint64_t durable = 0;
    std::uint64_t value = 0;
    if (round % 2 == 0 && ::read(pipe_fds[0], &value, sizeof value) == sizeof value) durable = value;
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 350 + rng() % 750 : rng() % 400));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);
    while (::read(pipe_fds[0], &value, sizeof value) == sizeof value) durable = value;
    ::close(pipe_fds[0]);
    durable_per_round.push_back(durable);

    auto store = open_store(root, crash_options());
    ASSERT_TRUE(store) << "round " << round;
    for (int r = 0; r <= round; ++r) {
      for (std::uint64_t k = 0; k < durable_per_round[r]; ++k) {
        TestFragment f = crash_fragment(r, k);
        auto got = run(store->get(partition_of(static_cast<std::uint8_t>(k % 3)), f.address));
        ASSERT_TRUE(got) << "round " << r << " fragment " << k << ": " << got.error().message();
      }
    }
    // Nothing half-written: every record that exists checks out, and no
    // bucket file had to be set aside.
    ASSERT_TRUE(run(store->load_all_buckets()));
    for (std::uint32_t g = 0; g < 256; ++g) {
      auto checked = run(store->verify_group_integrity(g, std::nullopt));
      ASSERT_TRUE(checked) << "round " << round << " group " << g << ": " << checked.error().message();
      ASSERT_FALSE(store->group(g).damaged.load()) << "round " << round << " group " << g;
    }
  }
  std::uint64_t total = 0;
  for (auto d : durable_per_round) total += d;
  EXPECT_GT(total, 0u) << "no flush ever returned before a kill";
}

}  // namespace
}  // namespace murv::storage
