// The repository filter: ignore files, built-in exclusions and the rule language.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/path/repo_path.hpp"
#include "murv-revision/src/repository/repository_filter.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::LogCapture;
using testing::TempDir;
using testing::write_text;

bool ignored(const RepositoryFilter& filter, std::string_view path, bool is_dir = false) {
  return repository_path_ignored(filter, case_folded(path), is_dir);
}

TEST(RepositoryFilter, BuiltInExclusionsAlone) {
  TempDir dir;
  auto filter = build_repository_filter(dir.path());
  ASSERT_TRUE(filter) << filter.error().message();
  EXPECT_EQ((*filter)->ignore_rules.rules.size(), 6u);
  EXPECT_TRUE((*filter)->view_rules.rules.empty());
  const std::vector<std::pair<const char*, bool>> cases = {
      {".murv", true},       {".murv/config.toml", true}, {".oxt/id", true},       {"a/b~mine", true},
      {"x~theirs", true},    {"y~base", true},            {"z.~murvtemp", true},   {"src/main.c", false},
      {".murvignore", false}, {"mine", false},            {".Murv", true},
  };
  for (const auto& [path, excluded] : cases) EXPECT_EQ(ignored(**filter, path), excluded) << path;
}

TEST(RepositoryFilter, ChoosesTheIgnoreFile) {
  struct Case {
    const char* name;
    std::optional<std::string> murvignore;  // "<dir>": a folder of that name
    std::optional<std::string> oxtignore;
    bool build_ignored;
    bool cache_ignored;
  };
  const std::vector<Case> cases = {
      {"both", "build/\n", "*.cache\n", true, false},
      {"older only", std::nullopt, "*.cache\n", false, true},
      {"folder in place of the file", "<dir>", "*.cache\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.murvignore == "<dir>") {
      std::filesystem::create_directory(dir / ".murvignore");
    } else if (c.murvignore) {
      write_text(dir / ".murvignore", *c.murvignore);
    }
    if (c.oxtignore) write_text(dir / ".oxtignore", *c.oxtignore);
    auto filter = build_repository_filter(dir.path());
    ASSERT_TRUE(filter) << filter.error().message();
    EXPECT_EQ(ignored(**filter, "build", true), c.build_ignored);
    EXPECT_EQ(ignored(**filter, "a/x.cache"), c.cache_ignored);
  }
}

TEST(RepositoryFilter, BadIgnoreFileFailsTheBuild) {
  TempDir dir;
  write_text(dir / ".murvignore", "*\n!**/a/b\n");
  auto filter = build_repository_filter(dir.path());
  ASSERT_FALSE(filter);
  EXPECT_THAT(filter.error().message(), ::testing::StartsWith("Failed to load repository filter: filter inclusions "
                                                              "cannot start with **"));
  write_text(dir / ".murvignore", std::string("a\0b\n", 4));
  auto nul = build_repository_filter(dir.path());
  ASSERT_FALSE(nul);
  EXPECT_THAT(nul.error().message(), ::testing::HasSubstr("NUL at byte 1"));
}

TEST(PathFilterRules, Table) {
  struct Case {
    const char* rules;
    const char* path;
    bool is_dir;
    bool excluded;
  };
  const std::vector<Case> cases = {
      {"Build/\n", "build", true, true},
      {"Build/\n", "build", false, false},
      {"Build/\n", "src/build/x.o", false, true},
      {"/docs\n", "docs", true, true},
      {"/docs\n", "a/docs", true, false},
      {"docs\n", "a/docs", true, true},
      {"**/temp\n", "a/b/temp", false, true},
      {"**/a/b\n", "x/a/b", false, true},
      {"a/**/b\n", "a/b", false, true},
      {"a/**/b\n", "a/x/y/b", false, true},
      {"src/*.c\n", "src/main.c", false, true},
      {"src/*.c\n", "src/sub/main.c", false, false},
      {"*\n!*.txt\n", "notes.txt", false, false},
      {"*\n!*.txt\n", "dir/notes.txt", false, true},
      {"*\n!/dir\n", "dir/x", false, false},
      {"*\n!/dir\n", "other/x", false, true},
      {"README.MD\n", "docs/ReadMe.md", false, true},
      {"!!build\n", "build", false, true},
      {"\\!important\n", "!important", false, true},
      {"  # note\n", "# note", false, false},
      {"a # b\r\n", "a # b", false, true},
      {"[abc].txt\n", "b.txt", false, true},
      {"[!abc].txt\n", "b.txt", false, false},
      {"?.log\n", "ab.log", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + " | " + c.path);
    auto set = load_repository_filter(c.rules, "rules");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(filter_path_from_root(*set, case_folded(c.path), c.is_dir).excluded, c.excluded);
  }
}

TEST(PathFilterRules, InclusionsAloneOnlyWarn) {
  LogCapture capture;
  auto set = load_repository_filter("!src\n", "rules");
  ASSERT_TRUE(set);
  EXPECT_EQ(capture.count(base::LogLevel::Warn, "Filter only has inclusions but no exclusions"), 1u);
  EXPECT_TRUE(filter_add_inclusion(*set, "**.log").has_value());
  EXPECT_FALSE(filter_add_inclusion(*set, "**").has_value());
  EXPECT_TRUE(filter_add_inclusion(*set, "/**/x").has_value());
}

}  // namespace
}  // namespace murv::revision
