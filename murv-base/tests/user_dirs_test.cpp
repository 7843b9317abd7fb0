#include "murv-base/src/dirs/user_dirs.hpp"

#include <gtest/gtest.h>

#include "murv-base/src/platform/user_folders.hpp"
#include "murv-base/tests/temp_folder.hpp"

namespace murv::base {
namespace {

namespace fs = std::filesystem;
using platform::UserEnvironment;

struct Expected {
  const char* cache;
  const char* config;
  const char* data;
};

TEST(UserDirsTest, FoldersFromXdgVariables) {
  struct Case {
    const char* name;
    UserEnvironment env;
    std::optional<Expected> expected;
  };
  const Case cases[] = {
      {"defaults below HOME",
       {"/home/ann", {}, {}, {}, {}},
       Expected{"/home/ann/.cache/Zentory/murv", "/home/ann/.config/Zentory/murv",
                "/home/ann/.local/share/Zentory/murv"}},
      {"each variable wins",
       {"/home/ann", "/c", "/cfg", "/d/share", {}},
       Expected{"/c/Zentory/murv", "/cfg/Zentory/murv", "/d/share/Zentory/murv"}},
      {"empty and relative variables are ignored",
       {"/home/ann", "", "relative/config", "./data", {}},
       Expected{"/home/ann/.cache/Zentory/murv", "/home/ann/.config/Zentory/murv",
                "/home/ann/.local/share/Zentory/murv"}},
      {"paths are kept as given",
       {"/home/ann/", "/x//y/", {}, {}, {}},
       Expected{"/x//y/Zentory/murv", "/home/ann/.config/Zentory/murv", "/home/ann/.local/share/Zentory/murv"}},
      {"unusable HOME falls back to the user database",
       {"relative", {}, {}, {}, "/var/lib/ann"},
       Expected{"/var/lib/ann/.cache/Zentory/murv", "/var/lib/ann/.config/Zentory/murv",
                "/var/lib/ann/.local/share/Zentory/murv"}},
      {"no home, every variable set",
       {{}, "/c", "/cfg", "/d", {}},
       Expected{"/c/Zentory/murv", "/cfg/Zentory/murv", "/d/Zentory/murv"}},
      // One missing base folder is enough for none, as with a failed known-folder lookup.
      {"no home and one variable missing", {{}, "/c", "/cfg", {}, {}}, std::nullopt},
      {"no home at all", {"", {}, {}, {}, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dirs = user_dirs(c.env);
    ASSERT_EQ(dirs.has_value(), c.expected.has_value());
    if (!dirs) continue;
    EXPECT_EQ(dirs->product_path, fs::path("Zentory/murv"));
    EXPECT_EQ(dirs->cache, fs::path(c.expected->cache));
    EXPECT_EQ(dirs->config, fs::path(c.expected->config));
    EXPECT_EQ(dirs->local_config, fs::path(c.expected->config));
    EXPECT_EQ(dirs->data, fs::path(c.expected->data));
    EXPECT_EQ(dirs->local_data, fs::path(c.expected->data));
  }
}

TEST(UserDirsTest, NothingIsCachedOrCreated) {
  testing::TempFolder home;
  UserEnvironment env{home.path().string(), {}, {}, {}, {}};
  auto first = user_dirs(env);
  auto second = user_dirs(env);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(fs::is_empty(home.path()));
  env.xdg_data_home = (home.path() / "elsewhere").string();
  EXPECT_EQ(user_dirs(env)->local_data, home.path() / "elsewhere" / "Zentory" / "murv");
}

}  // namespace
}  // namespace murv::base
