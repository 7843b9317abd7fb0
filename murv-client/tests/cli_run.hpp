#pragma once

// Runs the built `murv` as a new user would: a fresh temporary home with its own XDG folders,
// a private runtime folder, standard input from /dev/null and both outputs captured.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/tests/temp_folder.hpp"

namespace murv::client::testing {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class CliRun {
 public:
  CliRun() {
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "work"}) {
      std::filesystem::create_directories(temp_ / sub);
    }
    std::filesystem::permissions(temp_ / "runtime", std::filesystem::perms::owner_all);
    env_ = {
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"HOME", (temp_ / "home").string()},
        {"XDG_CONFIG_HOME", (temp_ / "config").string()},
        {"XDG_DATA_HOME", (temp_ / "data").string()},
        {"XDG_CACHE_HOME", (temp_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (temp_ / "runtime").string()},
        {"TMPDIR", (temp_ / "tmp").string()},
        {"MURV_SERVICE_SOCKET", "t" + std::to_string(::getpid())},
        {"LC_ALL", "C.UTF-8"},
    };
    // The child runs under the same sanitizer settings (suppressions, exit codes) as the test.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_[name] = value;
    }
  }

  std::filesystem::path work() const { return temp_ / "work"; }
  std::filesystem::path root() const { return temp_.path(); }
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

  // The pager named in the per-user cli.toml.
  void set_pager(const std::string& pager) {
    auto folder = temp_ / "config" / "Zentory" / "murv" / "config";
    std::filesystem::create_directories(folder);
    base::testing::write_file(folder / "cli.toml", "pager = \"" + pager + "\"\n");
  }

  std::vector<std::string> env_strings() const {
    std::vector<std::string> out;
    for (const auto& [name, value] : env_) out.push_back(name + "=" + value);
    return out;
  }

  RunResult run(const std::vector<std::string>& args) const {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
    std::vector<std::string> argv_storage{MURV_BIN};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_storage = env_strings();
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, MURV_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult result;
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << MURV_BIN;
      return result;
    }
    read_both(out_pipe[0], err_pipe[0], result);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      // Still running after its outputs closed or the bound passed: a hang, not a result.
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  // Reads both pipes to their end; a run that hangs is killed by the 30 s bound of the harness.
  static void read_both(int out_fd, int err_fd, RunResult& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (::poll(fds, 2, 1000) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[65536];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    for (auto& f : fds) {
      if (f.fd >= 0) ::close(f.fd);
    }
  }

  base::testing::TempFolder temp_;
  std::map<std::string, std::string> env_;
};

// Compares with a golden file; UPDATE_GOLDEN=1 rewrites it instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
  std::filesystem::path file = std::filesystem::path(MURV_GOLDEN_DIR) / name;
  if (std::getenv("UPDATE_GOLDEN")) {
    std::filesystem::create_directories(file.parent_path());
    base::testing::write_file(file, actual);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "missing golden file " << file << " (run with UPDATE_GOLDEN=1)";
  EXPECT_EQ(base::testing::read_file(file), actual) << "golden file " << file << " differs";
}

}  // namespace murv::client::testing
