#pragma once
// A working tree in a temporary folder with a folder beside it that the tree must
// never reach, and a way to wait for a coroutine from a test.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "murv-revision/src/fs/filesystem_provider.hpp"

namespace murv::revision::testing {

namespace fs = std::filesystem;

template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  std::optional<T> out;
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  auto future = boost::asio::co_spawn(context, body(), boost::asio::use_future);
  context.run();
  future.get();
  return std::move(*out);
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Root (running as root) writes through missing permissions; such cases are skipped.
inline bool permissions_are_bypassed() { return ::geteuid() == 0; }

class WorkingTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/murv-tree-test-XXXXXX";
    top_ = ::mkdtemp(pattern.data());
    fs::create_directories(top_ / "wt");
    fs::create_directories(top_ / "outside");
    op_ = std::make_shared<FilesystemOperation>(root());
  }
  void TearDown() override {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(top_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(top_, ignored);
  }

  fs::path root() const { return top_ / "wt"; }
  fs::path outside() const { return top_ / "outside"; }
  fs::path in_tree(const std::string& relative) const { return root() / relative; }
  void put(const std::string& relative, const std::string& text) { write_text(in_tree(relative), text); }
  void link(const std::string& relative, const fs::path& target) {
    fs::create_directories(in_tree(relative).parent_path());
    fs::create_symlink(target, in_tree(relative));
  }

  FilesystemOperation& op() { return *op_; }

  fs::path top_;
  SharedFilesystemOperation op_;
};

}  // namespace murv::revision::testing
