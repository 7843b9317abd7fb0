#include <gtest/gtest.h>

#include "murv/src/frame/call_paths.hpp"

namespace murv::api {
namespace {

struct PathCase {
  const char* path;
  const char* working_directory;
  const char* expected;
};

TEST(CallPathsTest, RelativePathsFollowTheCallersWorkingDirectory) {
  // The process runs elsewhere ("/" for the service); only the carried directory counts.
  const PathCase cases[] = {
      {"", "/home/u/work", "/home/u/work"},
      {"sub/dir", "/home/u/work", "/home/u/work/sub/dir"},
      {"../other", "/home/u/work", "/home/u/other"},
      {"./a/./b/../c", "/w", "/w/a/c"},
      {"/abs/../x", "/w", "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_call_path(c.path, c.working_directory), std::filesystem::path(c.expected)) << c.path;
  }
}

}  // namespace
}  // namespace murv::api
