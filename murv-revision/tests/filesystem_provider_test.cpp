#include <atomic>
#include <thread>
#include <vector>

#include "murv-revision/src/fs/filesystem_provider.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"
#include "murv-revision/tests/tree_test_support.hpp"

namespace murv::revision {
namespace {

namespace fs = std::filesystem;
using testing::run;
using Outcome = error_set::Result<int, error_set::StatusError>;

class Bracket : public testing::WorkingTree {};

TEST_F(Bracket, ReturnsTheWorkValueAndFinishesTheOperation) {
  OsFilesystemProvider provider(root());
  SharedFilesystemOperation seen;
  auto result = run(with_filesystem_operation(provider, [&](SharedFilesystemOperation op) -> base::Task<Outcome> {
    seen = op;
    co_return 7;
  }));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 7);
  EXPECT_TRUE(seen->finalized());
  EXPECT_FALSE(seen->changed());
}

TEST_F(Bracket, MarksAChangeOnlyWhenAnOperationMayChangeTheTree) {
  OsFilesystemProvider provider(root());
  SharedFilesystemOperation seen;
  auto result = run(with_filesystem_operation(provider, [&](SharedFilesystemOperation op) -> base::Task<Outcome> {
    seen = op;
    auto made = co_await create_directory(*op, "a/b");
    co_return made ? 1 : 0;
  }));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 1);
  EXPECT_TRUE(seen->changed());
  EXPECT_TRUE(fs::is_directory(in_tree("a/b")));
}

TEST_F(Bracket, AFailedWorkStillFinishesAndKeepsItsError) {
  OsFilesystemProvider provider(root());
  SharedFilesystemOperation seen;
  auto result = run(with_filesystem_operation(provider, [&](SharedFilesystemOperation op) -> base::Task<Outcome> {
    seen = op;
    co_return std::unexpected(error_set::make_error<error_set::StatusError>(error_set::NotFound{}));
  }));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().holds<error_set::NotFound>());
  EXPECT_TRUE(seen->finalized());
}

TEST_F(Bracket, TheInvalidProviderNeverRunsTheWork) {
  InvalidFilesystemProvider provider;
  bool ran = false;
  auto result = run(with_filesystem_operation(provider, [&](SharedFilesystemOperation) -> base::Task<Outcome> {
    ran = true;
    co_return 1;
  }));
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(ran);
  EXPECT_EQ(result.error().message(),
            "Failed to start filesystem operation: Attempting a filesystem operation on an invalid filesystem provider");
}

TEST_F(Bracket, OptionalBracketRunsWithoutAnOperationWhenNotWanted) {
  InvalidFilesystemProvider provider;  // would refuse any start
  auto result = run(with_optional_filesystem_operation(
      provider, false, [](std::optional<SharedFilesystemOperation> op) -> base::Task<Outcome> {
        co_return op.has_value() ? 1 : 2;
      }));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 2);
}

TEST_F(Bracket, OnlyOneOfConcurrentFinishesSucceeds) {
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (run(finish_filesystem_operation(op()))) succeeded.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), 1);
  auto again = run(finish_filesystem_operation(op()));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "Operation already finalized");
}

TEST_F(Bracket, PendingMtimesComeBackInQueueOrderAndLeaveTheQueueEmpty) {
  EXPECT_TRUE(op().take_pending_mtimes().empty());
  std::vector<std::thread> writers;
  for (std::uint64_t writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&, writer] {
      for (std::uint64_t i = 0; i < 100; ++i) {
        FileMtimeRecord record;
        record.key_hash[0] = static_cast<std::uint8_t>(writer);
        record.mtime = i;
        op().queue_mtime(record);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto taken = op().take_pending_mtimes();
  ASSERT_EQ(taken.size(), 400u);
  // Each writer's records keep their order.
  std::uint64_t last[4] = {0, 0, 0, 0};
  bool first[4] = {true, true, true, true};
  for (const auto& record : taken) {
    const auto writer = record.key_hash[0];
    if (!first[writer]) EXPECT_GT(record.mtime, last[writer]);
    first[writer] = false;
    last[writer] = record.mtime;
  }
  EXPECT_TRUE(op().take_pending_mtimes().empty());
}

TEST_F(Bracket, ARootThatCannotBeOpenedFailsTheOperationsNotTheStart) {
  OsFilesystemProvider provider(top_ / "missing");
  auto started = run(provider.start_filesystem_operation());
  ASSERT_TRUE(started.has_value());
  auto info = run(get_file_info(**started, "a"));
  EXPECT_FALSE(info.has_value());
  auto written = run(write_file_bytes(**started, "a", std::make_shared<std::vector<std::byte>>()));
  EXPECT_FALSE(written.has_value());
  EXPECT_TRUE((*started)->changed());
}

}  // namespace
}  // namespace murv::revision
