#include <gtest/gtest.h>

#include <filesystem>

#include "murv-revision/src/path/user_paths.hpp"
#include "revision_test_support.hpp"

namespace murv::revision {
namespace {

using namespace testing;

struct Resolved {
  std::vector<std::string> paths;
  std::vector<std::optional<std::string>> ignored;
  std::string error;
};

std::vector<std::optional<std::string>> drain_ignored(base::Receiver<MurvEvent>& receiver) {
  std::vector<std::optional<std::string>> ignored;
  while (auto event = receiver.try_recv()) {
    EXPECT_EQ(event->kind, kPathIgnoreEventKind);
    ignored.push_back(std::any_cast<PathIgnoreEvent>(event->body).path);
  }
  return ignored;
}

Resolved resolve_list(const RepositoryContext& repository, std::vector<std::optional<std::string>> inputs) {
  auto [sender, receiver] = base::unbounded_channel<MurvEvent>();
  auto result = run_in_call(
      [&]() -> base::Task<PathResult<std::vector<RepoPath>>> { co_return next_path_target(repository, inputs); }(),
      call_context({}, EventRelay{.correlation = "c", .sender = sender}));
  Resolved resolved;
  if (result) {
    for (const RepoPath& path : *result) resolved.paths.emplace_back(path.text());
  } else {
    resolved.error = fmt::format("{}", result.error());
  }
  resolved.ignored = drain_ignored(receiver);
  return resolved;
}

class UserPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("murv-user-paths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "dir");
    repository_.working_tree = root_;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  RepositoryContext repository_;
};

TEST_F(UserPaths, ListKeepsInputOrderAndReportsWhatItDrops) {
  const std::string inside = (root_ / "dir" / "a.txt").native();
  const std::string outside = (root_.parent_path() / "elsewhere" / "b.txt").native();
  Resolved resolved = resolve_list(repository_, {outside, inside, std::string("."), std::nullopt});
  EXPECT_EQ(resolved.error, "");
  EXPECT_EQ(resolved.paths, (std::vector<std::string>{"dir/a.txt", "", ""})) << "\".\" and no text give the root";
  EXPECT_EQ(resolved.ignored, (std::vector<std::optional<std::string>>{outside}));

  Resolved empty = resolve_list(repository_, {});
  EXPECT_TRUE(empty.paths.empty());
  EXPECT_TRUE(empty.ignored.empty());
}

TEST_F(UserPaths, MissingWorkingTreeFailsTheListAndSilencesTheSinglePath) {
  RepositoryContext bare;
  Resolved resolved = resolve_list(bare, {std::string("a")});
  EXPECT_NE(resolved.error.find("repository context has no working-tree path"), std::string::npos);
  EXPECT_TRUE(resolved.ignored.empty());

  auto [sender, receiver] = base::unbounded_channel<MurvEvent>();
  auto context = call_context({}, EventRelay{.correlation = "c", .sender = sender});
  auto single = run_in_call(
      [&]() -> base::Task<std::optional<RepoPath>> { co_return resolve_user_path(bare, std::string("a")); }(), context);
  EXPECT_FALSE(single);
  EXPECT_TRUE(drain_ignored(receiver).empty());
}

TEST_F(UserPaths, SinglePathResolvesOrIsReported) {
  auto [sender, receiver] = base::unbounded_channel<MurvEvent>();
  auto context = call_context({}, EventRelay{.correlation = "c", .sender = sender});
  auto resolve = [&](std::optional<std::string> text) {
    return run_in_call(
        [&]() -> base::Task<std::optional<RepoPath>> { co_return resolve_user_path(repository_, text); }(), context);
  };
  auto inside = resolve((root_ / "dir").native());
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->text(), "dir");
  EXPECT_TRUE(drain_ignored(receiver).empty());
  EXPECT_FALSE(resolve(std::string("/")));
  EXPECT_EQ(drain_ignored(receiver), (std::vector<std::optional<std::string>>{std::string("/")}));
}

}  // namespace
}  // namespace murv::revision
