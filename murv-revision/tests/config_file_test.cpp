// The configuration machinery and the repository configuration record.

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/config/repository_config.hpp"
#include "murv-storage/tests/storage_test_support.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::read_text;
using testing::run;
using testing::TempDir;
using testing::write_text;
using ::testing::HasSubstr;
using ::testing::Not;

std::string leftover_note(const std::filesystem::path& sibling) {
  return ", an interrupted save left " + sibling.string() + " which may hold a recoverable copy";
}

TEST(ConfigFile, MissingFileGivesDefaultsEvenBesideALeftover) {
  TempDir dir;
  write_text(dir / "config.toml.tmp", "remote_url = \"x\"\n");
  auto loaded = run(load_config_file<RepositoryConfig>(dir / "config.toml"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, RepositoryConfig{});
}

TEST(ConfigFile, ReadAndParseFailuresNameTheLeftoverOnlyWhenItIsAFile) {
  struct Case {
    const char* name;
    std::string content;  // empty: the config path is a folder
    bool leftover_file;
    bool leftover_folder;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"folder in place of the file", "", true, false, "failed to read config "},
      {"not UTF-8", std::string("a = \"\xff\"\n"), false, false, "config "},
      {"not UTF-8 beside a leftover", std::string("a = \"\xff\"\n"), true, false, "config "},
      {"bad TOML beside a leftover folder", "remote_url = \n", false, true, "failed to parse config "},
      {"bad TOML beside a leftover", "remote_url = \n", true, false, "failed to parse config "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "config.toml";
    if (c.content.empty()) {
      std::filesystem::create_directory(path);
    } else {
      write_text(path, c.content);
    }
    if (c.leftover_file) write_text(dir / "config.toml.tmp", "x");
    if (c.leftover_folder) std::filesystem::create_directory(dir / "config.toml.tmp");
    auto loaded = run(load_config_file<RepositoryConfig>(path));
    ASSERT_FALSE(loaded);
    const std::string message = loaded.error().message();
    EXPECT_THAT(message, ::testing::StartsWith(c.message_start + path.string()));
    if (c.leftover_file) {
      EXPECT_THAT(message, ::testing::EndsWith(leftover_note(dir / "config.toml.tmp")));
    } else {
      EXPECT_THAT(message, Not(HasSubstr("interrupted save")));
    }
  }
}

TEST(ConfigFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto path = dir / "config.toml";
  write_text(path, "remote_url = \"old\"\n");
  write_text(dir / "config.toml.tmp", "left by a crash");
  RepositoryConfig config;
  config.remote_url = "murvs://server";
  auto saved = run(save_config_file(path, config));
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(read_text(path), "remote_url = \"murvs://server\"\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "config.toml" || name == "config.toml.tmp") << name;
  }
}

TEST(ConfigFile, SaveIntoAMissingFolderFailsAtTheWriteAndChangesNothing) {
  TempDir dir;
  auto path = dir / "missing" / "config.toml";
  auto saved = run(save_config_file(path, RepositoryConfig{}));
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("failed to write config "));
  EXPECT_THAT(saved.error().message(), HasSubstr(path.string() + " is unchanged"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(ConfigFile, FailedRenameKeepsTheOldFileAndTheNewTextInTheTemporaryFile) {
  TempDir dir;
  auto path = dir / "config.toml";
  // A folder that is not empty cannot be replaced by a file.
  std::filesystem::create_directories(path / "inside");
  RepositoryConfig config;
  config.identity = "someone";
  auto saved = run(save_config_file(path, config));
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("the new configuration is in the temporary file"));
  std::optional<std::filesystem::path> temporary;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("config.toml.tmp")) temporary = entry.path();
  }
  ASSERT_TRUE(temporary);
  EXPECT_EQ(read_text(*temporary), "identity = \"someone\"\n");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // The leftover is what later read errors point to.
  EXPECT_THAT(note_interrupted_save(dir / "other.toml"), ::testing::IsEmpty());
}

constexpr const char* kSaveChildEnv = "MURV_CONFIG_SAVE_CHILD";

// Saves numbered configurations until it is killed.
[[noreturn]] void save_loop_child(const std::filesystem::path& path) {
  for (std::uint64_t n = 1;; ++n) {
    RepositoryConfig config;
    config.identity = "writer " + std::to_string(n) + std::string(4096, 'x');
    if (!run(save_config_file(path, config))) std::_Exit(3);
  }
}

const bool save_child_started = [] {
  const char* path = std::getenv(kSaveChildEnv);
  if (path != nullptr) save_loop_child(path);
  return false;
}();

TEST(ConfigFile, AKilledSaveLeavesAWholeOldOrNewFile) {
  TempDir dir;
  const auto path = dir / "config.toml";
  write_text(path, "identity = \"first\"\n");
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = storage::testing::start_test_child({std::string(kSaveChildEnv) + "=" + path.native()});
    // Wait until the child has replaced the file at least once, then kill it wherever it is.
    int status = 0;
    while (round == 0 && read_text(path) == "identity = \"first\"\n") {
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the saving child ended early";
      ::usleep(1000);
    }
    ::usleep(static_cast<useconds_t>(500 * round));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(storage::testing::wait_test_child(pid), 128 + SIGKILL);
    auto loaded = run(load_config_file<RepositoryConfig>(path));
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_TRUE(loaded->identity);
    EXPECT_THAT(*loaded->identity, ::testing::StartsWith("writer "));
  }
}

TEST(ConfigFile, TemporarySiblingsAreNamedAfterTheWholeFileName) {
  EXPECT_EQ(tmp_sibling_path("/a/config.toml"), std::filesystem::path("/a/config.toml.tmp"));
  auto first = unique_tmp_sibling_path("/a/config.toml");
  auto second = unique_tmp_sibling_path("/a/config.toml");
  EXPECT_NE(first, second);
  EXPECT_THAT(first.filename().string(), ::testing::StartsWith("config.toml.tmp."));
}

TEST(ConfigFile, LockIsExclusiveUntilTheGuardIsDropped) {
  TempDir dir;
  auto path = dir / "config.toml";
  auto first = run(lock_config_file(path));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(std::filesystem::exists(dir / "config.toml.lock"));
  auto held = base::open_lock_file(dir / "config.toml.lock");
  ASSERT_TRUE(held);
  EXPECT_NE(::flock(held->get(), LOCK_EX | LOCK_NB), 0);
  { auto released = std::move(*first); }
  EXPECT_EQ(::flock(held->get(), LOCK_EX | LOCK_NB), 0);
}

struct ReadCase {
  const char* name;
  const char* text;
  std::optional<RepositoryConfig> expected;  // none: a parse error
  const char* error_part = "";
};

RepositoryConfig with_shared(std::optional<bool> use, std::optional<std::string> path) {
  RepositoryConfig config;
  config.shared_store_to_use = SharedStoreToUseConfig{use, std::move(path)};
  return config;
}

RepositoryConfig with_store(StoreConfig store) {
  RepositoryConfig config;
  config.store = store;
  return config;
}

TEST(RepositoryConfigRecord, ReadingRules) {
  RepositoryConfig vrnf;
  vrnf.vfs = VfsConfig{VfsType::Vrnf};
  RepositoryConfig unknown_kept_out;
  unknown_kept_out.remote_url = "murvs://s";
  const std::vector<ReadCase> cases = {
      {"empty file", "", RepositoryConfig{}},
      {"older table and key names",
       "global_store_to_use = { use_global_store = true, global_store_path = \"/s\" }\n",
       with_shared(true, "/s")},
      {"shared-store keys at the top level are skipped", "use_shared_store = true\n", RepositoryConfig{}},
      {"unknown keys are skipped", "remote_url = \"murvs://s\"\nfuture = 3\n[store]\nlater = \"x\"\n",
       [&] {
         auto c = unknown_kept_out;
         c.store = StoreConfig{};
         return c;
       }()},
      {"both table names", "[shared_store_to_use]\n[global_store_to_use]\n", std::nullopt, "shared_store_to_use"},
      {"both key names", "[shared_store_to_use]\nuse_shared_store = true\nuse_global_store = false\n", std::nullopt,
       "use_shared_store"},
      {"vfs without its type", "[vfs]\n", std::nullopt, "vfs_type"},
      {"vfs type in other letter case", "[vfs]\nvfs_type = \"vrnf\"\n", std::nullopt, "vrnf"},
      {"vfs type", "[vfs]\nvfs_type = \"Vrnf\"\n", vrnf},
      {"negative limit", "[store]\nmax_capacity = -1\n", std::nullopt, "store.max_capacity"},
      {"float limit", "[store]\nmax_size = 1.5\n", std::nullopt, "store.max_size"},
      {"string for a table", "store = \"big\"\n", std::nullopt, "store"},
      {"one limit only", "[store]\nmax_capacity = 5000000\n", with_store(StoreConfig{5000000, {}, {}, {}, {}})},
      {"syntax error", "[store\n", std::nullopt, "line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ConfigCodec<RepositoryConfig>::read(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_THAT(read.error(), HasSubstr(c.error_part));
    }
  }
}

TEST(RepositoryConfigRecord, WritesCurrentNamesInOrderAndOnlyPresentValues) {
  RepositoryConfig only_remote;
  only_remote.remote_url = "murvs://server/x";
  EXPECT_EQ(*ConfigCodec<RepositoryConfig>::write(only_remote), "remote_url = \"murvs://server/x\"\n");

  RepositoryConfig fresh;
  fresh.store = default_store_config();
  fresh.file = default_file_config();
  EXPECT_EQ(*ConfigCodec<RepositoryConfig>::write(fresh),
            "[store]\nmax_capacity = 2000000\neviction_delay = 30\nmax_size = 10737418240\n"
            "compaction_delay = 50\n\n[file]\ndirect_write = false\nflush_write = false\n");

  auto older = ConfigCodec<RepositoryConfig>::read(
      "identity = \"me \\\"quoted\\\"\"\nglobal_store_to_use = { use_global_store = true, global_store_path = "
      "\"C:\\\\s\" }\n[vfs]\nvfs_type = \"None\"\n");
  ASSERT_TRUE(older) << older.error();
  auto text = ConfigCodec<RepositoryConfig>::write(*older);
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("[shared_store_to_use]\nuse_shared_store = true\nshared_store_path = \"C:\\\\s\"\n"));
  EXPECT_THAT(*text, Not(HasSubstr("global")));
  auto again = ConfigCodec<RepositoryConfig>::read(*text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *older);
}

TEST(RepositoryConfigRecord, ReadAndSaveThroughTheDotFolder) {
  TempDir dir;
  EXPECT_EQ(*read_repository_config(dir.path()), RepositoryConfig{});
  write_text(dir / "config.toml", "remote_url = 3\n");
  auto bad = read_repository_config(dir.path());
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), ::testing::StartsWith("Failed to load config file: failed to parse config"));

  RepositoryConfig config;
  config.identity = "me";
  ASSERT_TRUE(run(save_repository_config(dir / "config.toml", config)));
  EXPECT_EQ(*read_repository_config(dir.path()), config);
  auto unsaved = run(save_repository_config(dir / "gone" / "config.toml", config));
  ASSERT_FALSE(unsaved);
  EXPECT_THAT(unsaved.error().message(), ::testing::StartsWith("Failed to save config file: failed to write config"));
}

TEST(SharedStoreConfigRecord, ReadingRules) {
  const std::vector<std::pair<const char*, std::optional<SharedStoreConfig>>> cases = {
      {"", SharedStoreConfig{}},
      {"unknown = 1\n", SharedStoreConfig{}},
      {"[store_config]\nverify_write = true\n", SharedStoreConfig{{}, StoreConfig{{}, {}, {}, {}, true}}},
      {"remote_url = \"murvs://s\"\n", SharedStoreConfig{"murvs://s", {}}},
      {"remote_url = 1\n", std::nullopt},
      {"store_config = \"x\"\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto read = ConfigCodec<SharedStoreConfig>::read(text);
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(*read, *expected);
      EXPECT_EQ(*ConfigCodec<SharedStoreConfig>::read(*ConfigCodec<SharedStoreConfig>::write(*read)), *read);
    }
  }
}

TEST(RepositoryConfigRecord, VrnfNeedsASharedStore) {
  RepositoryConfig config;
  config.vfs = VfsConfig{VfsType::Vrnf};
  EXPECT_EQ(validate_new_repository_config(config), "Using VRNF without using a shared store");
  config.shared_store_to_use = SharedStoreToUseConfig{true, std::nullopt};
  EXPECT_EQ(validate_new_repository_config(config), std::nullopt);
}

}  // namespace
}  // namespace murv::revision
