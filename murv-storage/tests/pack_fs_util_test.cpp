#include <cerrno>
#include <deque>

#include <gtest/gtest.h>

#include "murv-storage/src/pack/fs_util.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::storage {
namespace {

using testing::run;
using testing::TempDir;
using testing::write_bytes;

// An attempt that answers from a script, one outcome per call; afterwards it succeeds.
struct ScriptedAttempt {
  std::shared_ptr<std::deque<io::IoError>> failures;
  std::shared_ptr<int> calls;
  base::Task<io::IoResult<int>> operator()() const {
    ++*calls;
    if (failures->empty()) co_return 42;
    auto error = failures->front();
    failures->pop_front();
    co_return std::unexpected(std::move(error));
  }
};

ScriptedAttempt scripted(std::vector<io::IoError> failures) {
  return ScriptedAttempt{std::make_shared<std::deque<io::IoError>>(failures.begin(), failures.end()),
                         std::make_shared<int>(0)};
}

// Tests wait a millisecond, not the store's 10 ms to 10 s.
constexpr base::Backoff kQuick{1, 2, 0, 3, 0.0f};

TEST(RetryTransientIo, TransientFailuresAreRetriedFinalOnesAreNot) {
  const auto busy = io::IoError::from_os(EBUSY);
  const auto interrupted = io::IoError::from_kind(io::IoErrorKind::Interrupted, "interrupted");
  const auto timed_out = io::IoError::from_kind(io::IoErrorKind::TimedOut, "timed out");
  const auto would_block = io::IoError::from_os(EAGAIN);
  const auto eof = io::IoError::from_kind(io::IoErrorKind::UnexpectedEof, "file ended before the requested read length");
  const auto refused = io::IoError::from_kind(io::IoErrorKind::WriteZero, "file refused further writes");
  const auto denied = io::IoError::from_os(EACCES);
  const auto missing = io::IoError::from_os(ENOENT);
  struct Case {
    std::vector<io::IoError> failures;
    bool ok;
    int calls;
  };
  const Case cases[] = {
      {{}, true, 1},
      {{busy}, true, 2},
      {{interrupted, would_block}, true, 3},
      {{timed_out, timed_out, timed_out}, true, 4},
      // One more transient failure than the budget allows: the last error comes back.
      {{timed_out, timed_out, timed_out, timed_out}, false, 4},
      {{eof}, false, 1},
      {{refused}, false, 1},
      {{denied}, false, 1},
      {{missing}, false, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto attempt = scripted(c.failures);
    auto result = run(retry_transient_io(attempt, kQuick));
    EXPECT_EQ(result.has_value(), c.ok) << i;
    EXPECT_EQ(*attempt.calls, c.calls) << i;
    if (!c.ok) {
      EXPECT_EQ(result.error(), c.failures[std::min<std::size_t>(c.calls, c.failures.size()) - 1]) << i;
    }
  }
}

TEST(ForceRemovePath, RemovesWhateverIsThere) {
  TempDir dir;
  write_bytes(dir / "file", {1});
  write_bytes(dir / "read-only", {1});
  std::filesystem::permissions(dir / "read-only", std::filesystem::perms::owner_read);
  write_bytes(dir / "tree" / "a" / "b", {1});
  write_bytes(dir / "target" / "keep", {1});
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");

  for (const char* name : {"file", "read-only", "tree", "link", "missing"}) {
    auto removed = run(force_remove_path(dir / name));
    EXPECT_TRUE(removed) << name << ": " << (removed ? "" : removed.error().to_string());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
  }
  // A link goes as a link; what it points at stays.
  EXPECT_TRUE(std::filesystem::exists(dir / "target" / "keep"));
  // Twice is as good as once.
  EXPECT_TRUE(run(force_remove_path(dir / "tree")));
}

}  // namespace
}  // namespace murv::storage
