#pragma once
// Small helpers of the storage tests: a temporary folder, running a task to its end,
// and capturing log records.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/spawn.hpp"

namespace murv::storage::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device device;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("murv-storage-test-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Starts this test binary again, running no test, with `extra` ("NAME=value") added to
// the environment: the child's work runs from a static initializer that reads it.
// Everything is built before the fork; between fork and exec only async-signal-safe
// calls are allowed.
inline pid_t start_test_child(const std::vector<std::string>& extra) {
  std::vector<std::string> env_strings;
  for (char** e = ::environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=-*";
  char* argv[] = {exe, filter, nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(exe, argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// The child's exit code, or 128 + the signal that ended it.
inline int wait_test_child(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

template <typename T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct LogRecord {
  base::LogLevel level;
  std::string target;
  std::string message;
};

// Captures the log records made while it lives (one capture at a time).
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mutex());
    records().clear();
    base::set_min_log_level(base::LogLevel::Trace);
    base::set_log_hook(&LogCapture::hook);
  }
  ~LogCapture() { base::set_log_hook(nullptr); }

  std::vector<LogRecord> snapshot() const {
    std::lock_guard lock(mutex());
    return records();
  }
  // Records at `level` whose message contains `needle`.
  std::size_t count(base::LogLevel level, std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& record : snapshot()) {
      if (record.level == level && record.message.find(needle) != std::string::npos) ++n;
    }
    return n;
  }
  bool contains(std::string_view needle) const {
    for (const auto& record : snapshot()) {
      if (record.message.find(needle) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static void hook(base::LogLevel level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex());
    records().push_back(LogRecord{level, std::string(target), std::string(message)});
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<LogRecord>& records() {
    static std::vector<LogRecord> r;
    return r;
  }
};

}  // namespace murv::storage::testing
