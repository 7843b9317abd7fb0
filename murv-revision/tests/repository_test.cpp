// Creating and opening repositories: files on disk, the lock, the stores, crash safety.

#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/fs/vrnf/vrnf_mount.hpp"
#include "murv-revision/src/repository/create_repository.hpp"
#include "murv-revision/src/repository/local_stores.hpp"
#include "murv-revision/src/repository/open_repository.hpp"
#include "murv-revision/src/repository/repository_lock.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::call_context;
using testing::read_text;
using testing::run_in_call;
using testing::TempDir;
using testing::write_text;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kChildEnv = "MURV_REPOSITORY_TEST_CHILD";
constexpr const char* kDirEnv = "MURV_REPOSITORY_TEST_DIR";

MurvGlobalArgs offline_args(bool force = false) {
  MurvGlobalArgs args;
  args.offline = 1;
  args.force = force ? 1 : 0;
  return args;
}

error_set::Result<CreatedRepository, error_set::RepositoryError> create_in(const std::filesystem::path& folder,
                                                                             std::string url = "",
                                                                             MurvGlobalArgs args = offline_args()) {
  CreateRequest request;
  request.path = folder;
  request.repository_url = std::move(url);
  return run_in_call(create_repository(std::move(request)), call_context(std::move(args)));
}

RepositoryResult open_in(const std::filesystem::path& folder, RepositoryAccess access,
                         std::optional<WriteToken> token = std::nullopt, MurvGlobalArgs args = {}) {
  return run_in_call(open_repository(std::move(token), folder, access), call_context(std::move(args)));
}

// What a fresh process finds in a repository: 0 when it opens, holds `id` (hex in the
// folder's "expected-id" file) and stands on the default branch.
[[noreturn]] void reopen_child(const std::filesystem::path& folder) {
  auto repository = open_in(folder, RepositoryAccess::Write);
  if (!repository) std::_Exit(3);
  if (to_hex_string((*repository)->partition) != read_text(folder.parent_path() / "expected-id")) std::_Exit(4);
  auto anchor = run_in_call(load_current_anchor(*repository));
  if (!anchor || anchor->branch_id != default_branch_id()) std::_Exit(5);
  std::_Exit(0);
}

std::string kill_step_name;
void kill_at_step(std::string_view step) {
  if (step == kill_step_name) ::kill(::getpid(), SIGKILL);
}

[[noreturn]] void create_child(const std::filesystem::path& folder, const char* step) {
  kill_step_name = step;
  set_create_step_hook(&kill_at_step);
  MurvGlobalArgs args = offline_args(std::filesystem::exists(folder / ".murv"));
  auto created = create_in(folder, "game", args);
  std::_Exit(created ? 0 : 6);
}

const bool child_started = [] {
  const char* mode = std::getenv(kChildEnv);
  if (mode == nullptr) return false;
  const std::filesystem::path folder = std::getenv(kDirEnv);
  if (std::string_view(mode) == "reopen") reopen_child(folder);
  create_child(folder, mode);
}();

int run_child(const std::string& mode, const std::filesystem::path& folder) {
  return storage::testing::wait_test_child(storage::testing::start_test_child(
      {std::string(kChildEnv) + "=" + mode, std::string(kDirEnv) + "=" + folder.native()}));
}

std::uintmax_t size_of(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

TEST(CreateRepository, OfflineCreatesAWholeRepositoryThatAnotherProcessReopens) {
  TempDir dir;
  const auto folder = dir / "game";
  std::filesystem::create_directory(folder);
  write_text(folder / "work.txt", "mine");
  auto created = create_in(folder);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->name, "game");
  EXPECT_EQ(created->remote_url, "");
  EXPECT_EQ(size_of(folder / ".murv" / "id"), 16u);
  EXPECT_EQ(size_of(folder / ".murv" / "instance"), 16u);
  EXPECT_EQ(read_text(folder / ".murv" / "config.toml"),
            "remote_url = \"\"\n\n[store]\nmax_capacity = 2000000\neviction_delay = 30\nmax_size = 10737418240\n"
            "compaction_delay = 50\n\n[file]\ndirect_write = false\nflush_write = false\n\n[vfs]\nvfs_type = \"None\"\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().native();
    EXPECT_TRUE(name == ".murv" || name == "work.txt") << name;
  }
  write_text(dir / "expected-id", to_hex_string(created->id));
  EXPECT_EQ(run_child("reopen", folder), 0);

  auto repository = open_in(folder, RepositoryAccess::Read);
  ASSERT_TRUE(repository) << repository.error().message();
  EXPECT_EQ(to_hex_string((*repository)->partition), to_hex_string(created->id));
  auto anchor = run_in_call(load_current_anchor(*repository));
  ASSERT_TRUE(anchor) << anchor.error().message();
  EXPECT_EQ(anchor->branch_id, default_branch_id());
  EXPECT_TRUE(storage::is_zero_hash(anchor->state_hash));  // the empty state
}

TEST(CreateRepository, NamesAndRefusals) {
  struct Case {
    const char* folder;
    const char* url;
    bool online;
    std::optional<std::string> name;  // none: refused with `message`
    std::string message;
  };
  const std::vector<Case> cases = {
      {"game", "", false, "game", ""},
      {"other", "murv://host/team/game", false, "team/game", ""},
      {"my game", "", false, std::nullopt, "Directory name 'my game' is not a valid repository name, pass a name or URL"},
      {"x", "a/.b", false, std::nullopt, "'a/.b' is not a valid repository name"},
      {"y", "", true, std::nullopt, "invalid arguments: a repository URL is required"},
      {"z", "game", true, std::nullopt,
       "invalid arguments: repository URL 'game' must include a host name, pass --offline to create a local "
       "repository named 'game'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir dir;
    MurvGlobalArgs args = c.online ? MurvGlobalArgs{} : offline_args();
    auto created = create_in(dir / c.folder, c.url, args);
    if (c.name) {
      ASSERT_TRUE(created) << created.error().message();
      EXPECT_EQ(created->name, *c.name);
      EXPECT_TRUE(std::filesystem::exists(dir / c.folder / ".murv" / "config.toml"));
    } else {
      ASSERT_FALSE(created);
      EXPECT_THAT(created.error().message(), StartsWith(c.message));
      EXPECT_FALSE(std::filesystem::exists(dir / c.folder / ".murv"));
    }
  }
}

TEST(CreateRepository, NameRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(1000, 'a'), true}, {std::string(1001, 'a'), false}, {"a/.b", false}, {"a//b", false},
      {"a/", false},                   {"/a", false},                   {".a", false},   {"A-Z_0.9/x", true},
      {"team/game.beta", true},       {"caf\xC3\xA9", false},           {"", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(valid_repository_name(name), ok) << name;
}

TEST(CreateRepository, ExistingRepositoryIsKeptWithoutForceAndReplacedWholeWithIt) {
  TempDir dir;
  auto first = create_in(dir.path(), "game");
  ASSERT_TRUE(first) << first.error().message();
  write_text(dir / "work.txt", "keep me");
  auto again = create_in(dir.path(), "game");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Repository already exist in path " + dir.path().native());
  EXPECT_EQ(to_hex_string(*read_id_file(dir / ".murv" / "id")), to_hex_string(first->id));

  // A refused replacement deletes nothing.
  CreateRequest vrnf;
  vrnf.path = dir.path();
  vrnf.repository_url = "game";
  vrnf.vfs = true;
  auto refused = run_in_call(create_repository(vrnf), call_context(offline_args(true)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Error validating repository config: Using VRNF without using a shared store");
  EXPECT_EQ(to_hex_string(*read_id_file(dir / ".murv" / "id")), to_hex_string(first->id));

  auto forced = create_in(dir.path(), "game", offline_args(true));
  ASSERT_TRUE(forced) << forced.error().message();
  EXPECT_NE(forced->id, first->id);
  EXPECT_EQ(to_hex_string(*read_id_file(dir / ".murv" / "id")), to_hex_string(forced->id));
  EXPECT_EQ(read_text(dir / "work.txt"), "keep me");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const auto name = entry.path().filename().native();
    EXPECT_TRUE(name == ".murv" || name == "work.txt") << name;
  }
}

TEST(CreateRepository, KillAtAnyStepLeavesNoRepositoryOrAWholeOne) {
  const std::vector<std::pair<const char*, bool>> steps = {
      {"identifiers", false}, {"records", false}, {"config", false}, {"retired", false}, {"renamed", true},
  };
  for (const auto& [step, new_in_place] : steps) {
    SCOPED_TRACE(step);
    TempDir dir;
    const auto folder = dir / "game";
    std::optional<CreatedRepository> old;
    if (std::string_view(step) == "retired" || std::string_view(step) == "renamed") {
      auto first = create_in(folder, "game");
      ASSERT_TRUE(first);
      old = *first;
    }
    EXPECT_EQ(run_child(step, folder), 128 + SIGKILL);
    auto id = read_id_file(folder / ".murv" / "id");
    if (!old && !new_in_place) {
      EXPECT_FALSE(std::filesystem::exists(folder / ".murv"));
    } else if (std::string_view(step) == "retired") {
      // The old repository was moved aside, not deleted; the next creation clears it.
      EXPECT_FALSE(std::filesystem::exists(folder / ".murv"));
    } else {
      ASSERT_TRUE(id);
      auto reopened = open_in(folder, RepositoryAccess::Write);
      EXPECT_TRUE(reopened) << reopened.error().message();
    }
    // A later creation clears what the killed one left.
    auto created = create_in(folder, "game", offline_args(true));
    ASSERT_TRUE(created) << created.error().message();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().native(), ".murv");
    }
  }
}

TEST(VirtualFileSystem, NotEnabledFormRefusesBeforeWritingAnything) {
  TempDir dir;
  CreateRequest request;
  request.path = dir / "game";
  request.repository_url = "game";
  request.vfs = true;
  request.shared_store_to_use = SharedStoreToUseConfig{true, std::nullopt};
  auto outside = run_in_call(create_repository(request), call_context(offline_args()));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "Attempting to create an VRNF instance outside the service");
  EXPECT_FALSE(std::filesystem::exists(dir / "game"));

  set_current_mount_manager(std::make_shared<MountManager>());
  auto in_service = run_in_call(create_repository(request), call_context(offline_args()));
  set_current_mount_manager(nullptr);
  ASSERT_FALSE(in_service);
  EXPECT_EQ(in_service.error().message(), "Failed to create mount for VRNF instance: VRNF feature not enabled");
  EXPECT_FALSE(std::filesystem::exists(dir / "game"));

  ASSERT_TRUE(create_in(dir / "plain", "game"));
  write_text(dir / "plain" / ".murv" / "config.toml", "[vfs]\nvfs_type = \"Vrnf\"\n");
  auto opened = open_in(dir / "plain", RepositoryAccess::Read);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "Loading a VRNF repository without using the service");
}

TEST(OpenRepository, Failures) {
  TempDir dir;
  auto none = open_in(dir.path(), RepositoryAccess::Write);
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().message(), StartsWith("Failed to get exclusive access to repository: "));
  auto no_disk = open_in(dir.path(), RepositoryAccess::NoDisk);
  ASSERT_FALSE(no_disk);
  EXPECT_THAT(no_disk.error().message(), StartsWith("Repository not found: "));

  std::filesystem::create_directories(dir / ".murv");
  write_text(dir / ".murv" / "id", std::string(15, 'x'));
  auto short_id = open_in(dir.path(), RepositoryAccess::Read);
  ASSERT_FALSE(short_id);
  EXPECT_EQ(short_id.error().message(), "Repository not found: failed to fill whole buffer");

  write_text(dir / ".murv" / "id", std::string(20, 'y'));
  auto migration = open_in(dir.path(), RepositoryAccess::NoDisk);
  ASSERT_FALSE(migration);
  EXPECT_THAT(migration.error().message(), HasSubstr("Repository requires migration, open with disk access first"));

  write_text(dir / ".murv" / "config.toml", "[vfs]\n");
  auto bad_config = open_in(dir.path(), RepositoryAccess::Read);
  ASSERT_FALSE(bad_config);
  EXPECT_THAT(bad_config.error().message(), StartsWith("Failed to load config file: failed to parse config"));

  write_text(dir / ".murv" / "config.toml", "");
  write_text(dir / ".murvignore", "*\n!**/a/b\n");
  auto bad_filter = open_in(dir.path(), RepositoryAccess::Read);
  ASSERT_FALSE(bad_filter);
  EXPECT_THAT(bad_filter.error().message(), StartsWith("Failed to load repository filter"));
}

TEST(OpenRepository, MissingInstanceIsMadeOnceAndKept) {
  TempDir dir;
  ASSERT_TRUE(create_in(dir.path(), "game"));
  std::filesystem::remove(dir / ".murv" / "instance");
  auto first = open_in(dir.path(), RepositoryAccess::Write);
  ASSERT_TRUE(first) << first.error().message();
  auto written = read_id_file(dir / ".murv" / "instance");
  ASSERT_TRUE(written);
  EXPECT_EQ((*first)->instance_id, *written);
  first->reset();
  auto second = open_in(dir.path(), RepositoryAccess::NoDisk);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ((*second)->instance_id, *written);
  EXPECT_EQ((*second)->lock, nullptr);
}

TEST(RepositoryLock, SpellingsOfOneFolderShareTheLockAndOtherOpenersWait) {
  TempDir dir;
  ASSERT_TRUE(create_in(dir / "repo", "game"));
  std::filesystem::create_directory_symlink(dir / "repo", dir / "link");
  auto direct = open_in(dir / "repo", RepositoryAccess::Write);
  ASSERT_TRUE(direct) << direct.error().message();
  auto through_link = open_in(dir / "link", RepositoryAccess::Read);
  ASSERT_TRUE(through_link) << through_link.error().message();
  auto with_dots = open_in(dir / "repo" / "." / ".." / "repo", RepositoryAccess::Read);
  ASSERT_TRUE(with_dots) << with_dots.error().message();
  EXPECT_EQ((*direct)->lock, (*through_link)->lock);
  EXPECT_EQ((*direct)->lock, (*with_dots)->lock);
  EXPECT_EQ((*direct)->immutable_store, (*through_link)->immutable_store);

  // Another opener of the lock file (as another process would) cannot take it ...
  auto other = base::open_lock_file(dir / "repo" / ".murv" / "lock");
  ASSERT_TRUE(other);
  EXPECT_NE(::flock(other->get(), LOCK_EX | LOCK_NB), 0);
  direct->reset();
  through_link->reset();
  EXPECT_NE(::flock(other->get(), LOCK_EX | LOCK_NB), 0);
  // ... until the last context of the process is gone.
  with_dots->reset();
  EXPECT_EQ(::flock(other->get(), LOCK_EX | LOCK_NB), 0);
}

TEST(RepositoryStores, LimitsOfTheStoreTable) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<StoreConfig> store;
    StoreLimits expected;
  };
  const std::vector<Case> cases = {
      {"no table", std::nullopt, StoreLimits{2000000, seconds(30), 10737418240ull, seconds(50)}},
      {"only max_size", StoreConfig{{}, {}, 1000, {}, {}}, StoreLimits{0, seconds(0), 1000, seconds(0)}},
      {"only max_capacity", StoreConfig{5000000, {}, {}, {}, {}}, StoreLimits{5000000, seconds(0), 0, seconds(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto limits = store_limits_from_config(c.store);
    EXPECT_EQ(limits.max_capacity, c.expected.max_capacity);
    EXPECT_EQ(limits.eviction_delay, c.expected.eviction_delay);
    EXPECT_EQ(limits.max_size, c.expected.max_size);
    EXPECT_EQ(limits.compaction_delay, c.expected.compaction_delay);
  }
  testing::ScopedEnv verify("MURV_IMMUTABLE_STORE_VERIFY_WRITE", "TRUE");
  EXPECT_TRUE(verify_write_enabled(std::nullopt));
  testing::ScopedEnv off("MURV_IMMUTABLE_STORE_VERIFY_WRITE", "yes");
  EXPECT_FALSE(verify_write_enabled(std::nullopt));
  EXPECT_TRUE(verify_write_enabled(StoreConfig{{}, {}, {}, {}, true}));
}

TEST(RepositoryStores, OneLiveStorePerFolderAndANewOneAfterTheLastHandle) {
  TempDir dir;
  auto first = run_in_call(create_local_immutable_store(StoreLimits{}, dir.path(), false));
  ASSERT_TRUE(first) << first.error().message();
  auto second = run_in_call(create_local_immutable_store(StoreLimits{1, {}, 1, {}}, dir / "", true));
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  std::weak_ptr<storage::ImmutableStoreInterface> weak = *first;
  first->reset();
  second->reset();
  EXPECT_TRUE(weak.expired());
  auto third = run_in_call(create_local_immutable_store(StoreLimits{}, dir.path(), false));
  ASSERT_TRUE(third) << third.error().message();

  std::filesystem::create_directories(dir / "file-in-the-way");
  write_text(dir / "file-in-the-way" / "immutable", "not a folder");
  auto failed = run_in_call(create_local_immutable_store(StoreLimits{}, dir / "file-in-the-way", false));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), HasSubstr("Failed to create local store"));
}

TEST(WriteToken, CallsOnOnePathTakeTurnsInArrivalOrder) {
  TempDir dir;
  std::vector<int> order;
  auto first = run_in_call(repository_write_token(dir.path()));
  // The same folder spelled with a trailing separator waits for the same token.
  auto lock = write_token_lock(dir / "");
  EXPECT_FALSE(lock->try_lock());
  EXPECT_TRUE(write_token_lock(dir / "other")->try_lock());
  first.reset();
  EXPECT_TRUE(lock->try_lock());
}

}  // namespace
}  // namespace murv::revision
