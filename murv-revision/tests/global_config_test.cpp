// The per-user global configuration and the once-per-process service routing choice.

#include <sys/file.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/config/global_config.hpp"
#include "murv-revision/src/config/service_routing.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::LogCapture;
using testing::read_text;
using testing::run;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
using ::testing::HasSubstr;

class GlobalConfigTest : public ::testing::Test {
 protected:
  GlobalConfigTest() : env_("MURV_GLOBAL_PATH", dir_.path().string()) {}
  std::filesystem::path file() const { return dir_ / "config" / "config.toml"; }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(GlobalConfigTest, MissingFileGivesDefaultsAndMakesTheFolder) {
  auto loaded = run(load_global_config());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, GlobalConfig{});
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "config"));
  EXPECT_EQ(*global_config_file(), file());
}

TEST_F(GlobalConfigTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    const char* part;
  };
  const std::vector<Case> cases = {
      {"older names", "use_global_store_automatically = true\n[default_global_stores.\"murvs://a/\"]\npath_to_store = \"/s\"\n", true, ""},
      {"both store table names", "[default_shared_stores.a]\npath_to_store = \"/s\"\n[default_global_stores.b]\npath_to_store = \"/t\"\n", false, "duplicate field `default_shared_stores`"},
      {"entry without its path", "[default_shared_stores.a]\nother = 1\n", false, "path_to_store"},
      {"entry that is not a table", "[default_shared_stores]\na = \"x\"\n", false, "DefaultSharedStoreConfigValue"},
      {"unknown keys", "later = 1\n[service]\nlater = 2\nuse_automatically = false\n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(file(), c.text);
    auto loaded = run(load_global_config());
    ASSERT_EQ(loaded.has_value(), c.ok) << (loaded ? "" : loaded.error().message());
    if (!c.ok) {
      EXPECT_THAT(loaded.error().message(), ::testing::StartsWith("Loading global config: failed to parse config"));
      EXPECT_THAT(loaded.error().message(), HasSubstr(c.part));
    }
  }
}

TEST_F(GlobalConfigTest, SaveWritesFirstNamesServerKeysAndDropsUnknownKeys) {
  write_text(file(),
             "unknown = 1\nuse_global_store_automatically = true\n"
             "[default_global_stores.\"murvs://host:7/\"]\npath_to_store = \"/first\"\n"
             "[default_global_stores.\"host:7\"]\npath_to_store = \"/second\"\n");
  auto locked = run(load_global_config_locked());
  ASSERT_TRUE(locked) << locked.error().message();
  ASSERT_EQ(locked->config.default_shared_stores.size(), 1u);
  // "host:7" sorts before "murvs://host:7/", so its value wins.
  EXPECT_EQ(locked->config.default_shared_stores.at("host:7").path_to_store, "/second");
  locked->config.service.executable = "/usr/bin/murv";
  ASSERT_TRUE(run(save_global_config(std::move(locked->config), std::move(locked->guard))));
  const std::string text = read_text(file());
  EXPECT_THAT(text, HasSubstr("use_shared_store_automatically = true"));
  EXPECT_THAT(text, HasSubstr("[default_shared_stores.\"host:7\"]"));
  EXPECT_THAT(text, HasSubstr("[service]\nexecutable = \"/usr/bin/murv\""));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("global")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("unknown")));
  // The lock was released by the save.
  auto again = run(load_global_config_locked());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->config.service.executable, "/usr/bin/murv");
}

TEST_F(GlobalConfigTest, FailedSaveStillReleasesTheLock) {
  auto locked = run(load_global_config_locked());
  ASSERT_TRUE(locked);
  std::filesystem::create_directories(file() / "blocker");
  auto saved = run(save_global_config(std::move(locked->config), std::move(locked->guard)));
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), ::testing::StartsWith("saving global config: failed to rename"));
  auto lock = base::open_lock_file(dir_ / "config" / "config.toml.lock");
  ASSERT_TRUE(lock);
  EXPECT_EQ(::flock(lock->get(), LOCK_EX | LOCK_NB), 0);
}

TEST(ServerKey, Table) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"murvs://server:7000/", "server:7000"}, {"server:7000", "server:7000"}, {"murvs://server///", "server"},
      {"murvs://server/team", "server/team"},  {"murvs://", "murvs:"},        {"", ""},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(server_key(text), key) << text;
}

TEST(ServiceRouting, EnvironmentValues) {
  struct Case {
    std::optional<std::string_view> value;
    bool fallback;
    bool expected;
  };
  const std::vector<Case> cases = {
      {" FALSE ", true, false}, {"Off", true, false},  {"no", true, false},  {"0", true, false},
      {"1", false, true},       {"yes", false, true},  {"true", false, true}, {"00", false, true},
      {"n", false, true},       {"", true, true},      {"", false, false},   {" \t\u3000", true, true},
      {std::nullopt, true, true}, {std::nullopt, false, false}, {"\u3000off\u2003", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(use_service_from_text(c.value, c.fallback), c.expected) << (c.value ? *c.value : "<unset>");
  }
}

TEST_F(GlobalConfigTest, RoutingIsDecidedOnceAndABrokenFileOnlyWarns) {
  clear_service_routing_choice();
  ScopedEnv unset("MURV_USE_SERVICE", std::nullopt);
  write_text(file(), "[service]\nuse_automatically = true\n");
  EXPECT_TRUE(service_use_automatically());
  write_text(file(), "[service]\nuse_automatically = false\n");
  EXPECT_TRUE(service_use_automatically());  // remembered
  clear_service_routing_choice();
  {
    ScopedEnv off("MURV_USE_SERVICE", "off");
    EXPECT_FALSE(service_use_automatically());
  }
  clear_service_routing_choice();
  write_text(file(), "[service\n");
  LogCapture capture;
  EXPECT_FALSE(service_use_automatically());
  auto records = capture.snapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "murv::remote::service_process");
  EXPECT_THAT(records[0].message, ::testing::StartsWith("Could not read [service] use_automatically from the global "
                                                        "config: Loading global config: failed to parse config"));
  clear_service_routing_choice();
}

}  // namespace
}  // namespace murv::revision
