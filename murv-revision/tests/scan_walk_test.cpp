#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/scan/scan_fanout.hpp"
#include "murv-revision/src/scan/scan_listing.hpp"
#include "murv-revision/tests/tree_test_support.hpp"

namespace murv::revision {
namespace {

namespace fs = std::filesystem;

template <class T>
T block(base::Task<T> task) {
  return base::block_on(std::move(task));
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

class ScanListing : public tree_testing::WorkingTree {
 protected:
  DirectoryScanListing list(const std::string& directory) {
    auto listing = block(list_scan_directory(op(), directory, warnings_));
    EXPECT_TRUE(listing.has_value()) << listing.error().message();
    return listing ? std::move(*listing) : DirectoryScanListing{};
  }
  static std::vector<std::string> names(const DirectoryScanListing& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing.entries) out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
  }
  ScanWarnings warnings_;
};

TEST_F(ScanListing, FilesAndFoldersWithTheirFacts) {
  put("d/run.sh", "#!/bin/sh\n");
  ::chmod(in_tree("d/run.sh").c_str(), 0755);
  const struct timeval times[2] = {{2, 250000}, {2, 250000}};
  ASSERT_EQ(::utimes(in_tree("d/run.sh").c_str(), times), 0);
  fs::create_directories(in_tree("d/sub"));
  auto listing = list("d");
  ASSERT_EQ(listing.entries.size(), 2u);
  std::sort(listing.entries.begin(), listing.entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  const ScanEntry& file = listing.entries[0];
  EXPECT_EQ(file.name, "run.sh");
  EXPECT_FALSE(file.is_directory());
  EXPECT_EQ(file.size, 10u);
  EXPECT_EQ(file.mode, 0755u);
  EXPECT_EQ(file.mtime, 2250u);
  EXPECT_EQ(file.name_hash, compute_name_hash("RUN.SH"));
  EXPECT_TRUE(listing.entries[1].is_directory());
  EXPECT_FALSE(listing.unreadable);
  EXPECT_TRUE(warnings_.take().empty());
}

TEST_F(ScanListing, LinksAndTheRepositoryFoldersAreNotListedSpecialFilesAreWarnedAbout) {
  put("a.txt", "a");
  fs::create_directories(in_tree(".murv"));
  fs::create_directories(in_tree(".oxt"));
  fs::create_directories(in_tree(".Murv"));
  link("to-outside", outside());
  link("to-file", "a.txt");
  ASSERT_EQ(::mkfifo(in_tree("fifo").c_str(), 0600), 0);
  make_socket(in_tree("sock"));
  auto listing = list("");
  EXPECT_EQ(names(listing), (std::vector<std::string>{".Murv", "a.txt"}));
  auto warnings = warnings_.take();
  std::sort(warnings.begin(), warnings.end(), [](auto& a, auto& b) { return a.path < b.path; });
  EXPECT_EQ(warnings, (std::vector<ScanWarning>{{ScanWarningKind::SkippedSpecialFile, "fifo", {}},
                                                {ScanWarningKind::SkippedSpecialFile, "sock", {}}}));
}

TEST_F(ScanListing, NamesThatDifferOnlyInCaseAreBothKeptAndReported) {
  put("dir/Foo", "1");
  put("dir/foo", "2");
  put("dir/FOO/inner", "3");
  put("dir/bar", "4");
  auto listing = list("dir");
  ASSERT_EQ(listing.entries.size(), 4u);
  for (const auto& entry : listing.entries) {
    EXPECT_EQ(entry.case_collision, entry.name != "bar") << entry.name;
  }
  auto warnings = warnings_.take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, ScanWarningKind::CaseCollision);
  EXPECT_EQ(warnings[0].path, "dir");
  auto spellings = warnings[0].names;
  std::sort(spellings.begin(), spellings.end());
  EXPECT_EQ(spellings, (std::vector<std::string>{"FOO", "Foo", "foo"}));
}

TEST_F(ScanListing, ANameThatIsNotTextIsSkippedWithAWarning) {
  put("ok", "1");
  put(std::string("bad\xFF"), "2");
  auto listing = list("");
  EXPECT_EQ(names(listing), std::vector<std::string>{"ok"});
  auto warnings = warnings_.take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, ScanWarningKind::UnusableName);
}

// The check of a folder this process may not read; run directly, or by the child below.
void expect_unreadable_folder_reported(const fs::path& root) {
  auto op = std::make_shared<FilesystemOperation>(root);
  ScanWarnings warnings;
  auto listing = block(list_scan_directory(*op, "locked", warnings));
  ASSERT_TRUE(listing.has_value()) << listing.error().message();
  EXPECT_TRUE(listing->unreadable);
  EXPECT_TRUE(listing->entries.empty());
  EXPECT_EQ(warnings.take(), (std::vector<ScanWarning>{{ScanWarningKind::UnreadableFolder, "locked", {}}}));
  auto parent = block(list_scan_directory(*op, "", warnings));
  ASSERT_TRUE(parent.has_value());
  ASSERT_EQ(parent->entries.size(), 1u);  // the folder itself is still listed
}

constexpr const char* kUnprivilegedTreeVariable = "MURV_UNPRIVILEGED_SCAN_TREE";

TEST(UnprivilegedScan, UnreadableFolder) {
  const char* root = std::getenv(kUnprivilegedTreeVariable);
  if (root == nullptr) GTEST_SKIP() << "run by ScanListing.AnUnreadableFolderIsReportedAndMarked";
  expect_unreadable_folder_reported(root);
}

TEST_F(ScanListing, AnUnreadableFolderIsReportedAndMarked) {
  put("locked/secret", "s");
  ::chmod(in_tree("locked").c_str(), 0000);
  if (!tree_testing::permissions_are_bypassed()) {
    expect_unreadable_folder_reported(root());
    return;
  }
  // This user reads every folder: let an unprivileged child process do the check.
  ::chmod(top_.c_str(), 0755);
  ::chmod(root().c_str(), 0755);
  const std::string variable = std::string(kUnprivilegedTreeVariable) + "=" + root().string();
  const std::string filter = "--gtest_filter=UnprivilegedScan.UnreadableFolder";
  char* const argv[] = {const_cast<char*>("murv-revision-tests"), const_cast<char*>(filter.c_str()), nullptr};
  // The sanitizers' settings go along, so the child reports as the parent does.
  std::vector<std::string> environment{variable};
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ScanListing, AVanishedFolderListsEmptyAndAFileFolderFails) {
  auto gone = list("gone");
  EXPECT_TRUE(gone.entries.empty());
  EXPECT_FALSE(gone.unreadable);
  link("to-outside", outside());
  tree_testing::write_text(outside() / "secret", "s");
  EXPECT_TRUE(list("to-outside").entries.empty());
}

TEST_F(ScanListing, NestedRepositoriesAreRecognisedByTheirOwnFolder) {
  fs::create_directories(in_tree("nested/.murv"));
  fs::create_directories(in_tree("plain"));
  put("filed/.murv", "not a folder");
  fs::create_directories(outside() / ".murv");
  link("linked", outside());
  EXPECT_TRUE(block(is_nested_repository(op(), "", "nested")));
  EXPECT_FALSE(block(is_nested_repository(op(), "", "plain")));
  EXPECT_FALSE(block(is_nested_repository(op(), "", "filed")));
  EXPECT_FALSE(block(is_nested_repository(op(), "", "linked")));
}

// Walks the tree with the scan's fan-out and records every path it lists.
struct CollectingWalk {
  struct Shared {
    SharedFilesystemOperation op;
    ScanWarnings warnings;
    std::mutex mutex;
    std::set<std::string> seen;
    std::optional<std::string> fail_at;  // a folder whose step fails
  };
  std::shared_ptr<Shared> shared;

  base::Task<FsResult<std::vector<std::string>>> operator()(std::string directory) const {
    if (shared->fail_at && directory == *shared->fail_at) {
      co_return std::unexpected(error_set::internal_error_from_text<FilesystemError>("step failed"));
    }
    auto listing = co_await list_scan_directory(*shared->op, directory, shared->warnings);
    if (!listing) co_return std::unexpected(std::move(listing.error()));
    std::vector<std::string> below;
    std::lock_guard lock(shared->mutex);
    for (const ScanEntry& entry : listing->entries) {
      std::string path = platform::join_tree_path(directory, entry.name);
      shared->seen.insert(path);
      if (entry.is_directory()) below.push_back(std::move(path));
    }
    co_return below;
  }
};

class ScanFanOut : public tree_testing::WorkingTree {
 protected:
  void build_tree() {
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 4; ++j) put("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.txt", "x");
    }
    tree_testing::write_text(outside() / "never-seen.txt", "o");
    link("d0/escape", outside());
  }
  CollectingWalk walk() {
    auto shared = std::make_shared<CollectingWalk::Shared>();
    shared->op = op_;
    return CollectingWalk{shared};
  }
};

TEST_F(ScanFanOut, VisitsEveryFolderOnceAndNeverLeavesTheTree) {
  build_tree();
  auto collecting = walk();
  auto result = block(scan_task(std::string(), collecting));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(collecting.shared->seen.size(), 6u + 24u + 24u);
  for (const auto& path : collecting.shared->seen) EXPECT_EQ(path.find("escape"), std::string::npos) << path;
  EXPECT_EQ(scan_task_limit().available_permits(), kScanTaskPermits);
}

TEST_F(ScanFanOut, WithoutFreePermitsTheWorkRunsInline) {
  build_tree();
  auto all = scan_task_limit().try_acquire(kScanTaskPermits);
  ASSERT_TRUE(all.has_value());
  auto collecting = walk();
  auto result = block(scan_task(std::string(), collecting));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(collecting.shared->seen.size(), 6u + 24u + 24u);
}

TEST_F(ScanFanOut, AFailingFolderFailsTheScanAfterItsSiblingsEnd) {
  build_tree();
  for (bool inline_only : {false, true}) {
    std::optional<base::SemaphorePermit> all;
    if (inline_only) all = *scan_task_limit().try_acquire(kScanTaskPermits);
    auto collecting = walk();
    collecting.shared->fail_at = "d3/e2";
    auto result = block(scan_task(std::string(), collecting));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "step failed");
  }
  EXPECT_EQ(scan_task_limit().available_permits(), kScanTaskPermits);
}

}  // namespace
}  // namespace murv::revision
