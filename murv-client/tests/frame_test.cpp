#include <cstdlib>

#include <gtest/gtest.h>

#include "murv-base/tests/scoped_env.hpp"
#include "murv-base/tests/temp_folder.hpp"
#include "murv-client/src/console/console.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-client/src/frame/call_records.hpp"
#include "murv-client/src/frame/cli_config.hpp"
#include "murv-client/src/frame/global_options.hpp"
#include "murv-client/src/frame/path_lists.hpp"
#include "murv-client/src/frame/root_search.hpp"
#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/model/parser.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"

namespace murv::client {
namespace {

using base::testing::TempFolder;
using base::testing::write_file;
using Texts = std::vector<std::string>;

TEST(FrameTest, MaxConnectionsFromTheEnvironment) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"+8", 8}, {"8", 8}, {"4294967295", 4294967295u}, {"-1", 0}, {"8x", 0}, {"", 0}, {"4294967296", 0}, {"+", 0}, {" 8", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(max_connections_from_environment(text), expected) << text;
  EXPECT_EQ(max_connections_from_environment(nullptr), 0u);
}

TEST(FrameTest, LogLevelsInAnyCase) {
  EXPECT_EQ(parse_log_level("trace"), 1u);
  EXPECT_EQ(parse_log_level("WARN"), 4u);
  EXPECT_EQ(parse_log_level("Error"), 5u);
  EXPECT_FALSE(parse_log_level("verbose"));
  EXPECT_FALSE(parse_log_level(""));
}

TEST(FrameTest, RepositoryRootIsTheNearestMarkedFolder) {
  TempFolder temp;
  auto top = temp / "top";
  auto deep = top / "a" / "b" / "c";
  std::filesystem::create_directories(deep);
  EXPECT_EQ(find_repository_root(deep), deep) << "no marker: the start itself";
  std::filesystem::create_directories(top / ".murv");
  EXPECT_EQ(find_repository_root(deep), top);
  std::filesystem::create_directories(top / "a" / ".oxt");
  EXPECT_EQ(find_repository_root(deep), top / "a") << "the nearest marker wins";
  write_file(top / "a" / "b" / ".murv", "a file, not a marker");
  EXPECT_EQ(find_repository_root(deep), top / "a");
  std::filesystem::create_directory_symlink(top / ".murv", top / "a" / "b" / "c" / ".oxt");
  EXPECT_EQ(find_repository_root(deep), deep) << "a linked marker folder counts";
}

TEST(FrameTest, GlobalArgsCarryTheWorkingDirectoryAndTheRepositoryAsGiven) {
  CommandSpec root = build_cli_command();
  auto parsed = match_command_line(root, Texts{"--repository", "rel/repo", "--search-limit", "99999999999", "status"});
  ASSERT_TRUE(parsed.matches);
  auto record = to_global_args(read_global_options(*parsed.matches, "/home/u/work"));
  using revision::interface::detail::text_view;
  EXPECT_EQ(text_view(record->working_directory), "/home/u/work");
  EXPECT_EQ(text_view(record->repository_path), "rel/repo");
  EXPECT_EQ(record->search_limit, 0xFFFFFFFFu) << "a limit past 32 bits saturates instead of wrapping";
  EXPECT_EQ(text_view(record->identity), "");

  TempFolder temp;
  std::filesystem::create_directories(temp / "repo" / ".murv");
  std::filesystem::create_directories(temp / "repo" / "sub");
  auto plain = match_command_line(root, Texts{"--identity", "me", "status"});
  auto found = to_global_args(read_global_options(*plain.matches, (temp / "repo" / "sub").string()));
  EXPECT_EQ(text_view(found->repository_path), (temp / "repo").string());
  EXPECT_EQ(text_view(found->identity), "me");
}

TEST(FrameTest, PathListsJoinPositionalPathsAndTargetLines) {
  TempFolder temp;
  struct Case {
    const char* name;
    std::optional<Texts> paths;
    std::optional<std::string> file_content;  // none: no targets file
    Texts expected;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, {}},
      {"paths_then_lines", Texts{"a", "b"}, "c\nd\n", {"a", "b", "c", "d"}},
      {"crlf_like_lf", std::nullopt, "c\r\nd\r\n", {"c", "d"}},
      {"last_line_without_lf", std::nullopt, "c\nd", {"c", "d"}},
      {"empty_lines_skipped", std::nullopt, "\n\r\n\n", {}},
      {"blanks_kept", std::nullopt, "  \n#x \n", {"  ", "#x "}},
      {"inner_cr_kept", std::nullopt, "a\rb\n", {"a\rb"}},
      {"duplicates_kept", Texts{"a"}, "a\n", {"a", "a"}},
  };
  for (const auto& c : cases) {
    std::optional<std::string> targets;
    if (c.file_content) {
      targets = (temp / c.name).string();
      write_file(*targets, *c.file_content);
    }
    auto list = collect_paths_and_targets(c.paths, targets);
    ASSERT_TRUE(list.has_value()) << c.name << ": " << list.error();
    EXPECT_EQ(*list, c.expected) << c.name;
  }
}

TEST(FrameTest, UnreadableTargetsFilesAndNonUtf8LinesFailTheList) {
  TempFolder temp;
  auto missing = collect_paths_and_targets(Texts{"a"}, (temp / "missing").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("cannot read targets file"), std::string::npos);
  auto folder = collect_paths_and_targets(std::nullopt, temp.path().string());
  EXPECT_FALSE(folder.has_value());
  write_file(temp / "latin1", "ok\ncaf\xe9\n");
  auto latin1 = collect_paths_and_targets(std::nullopt, (temp / "latin1").string());
  ASSERT_FALSE(latin1.has_value());
  EXPECT_NE(latin1.error().find("line 2 is not valid UTF-8"), std::string::npos) << latin1.error();
}

TEST(FrameTest, PagerSettingFromCliToml) {
  TempFolder temp;
  base::testing::ScopedEnv config_home("XDG_CONFIG_HOME", temp.path().c_str());
  auto folder = temp / "Zentory" / "murv" / "config";
  std::filesystem::create_directories(folder);
  const std::pair<const char*, const char*> cases[] = {
      {"pager = \"less -R\"\n", "less -R"},
      {"pager = \"\"\n", ""},
      {"other = 1\npager = \"most\"\n", "most"},
      {"pager = 5\n", "more.com"},
      {"pager = \"a\"\npager = \"b\"\n", "more.com"},
      {"pager = [\n", "more.com"},
      {"pager = \"\xff\"\n", "more.com"},
      {"other = 1\n", "more.com"},
  };
  for (const auto& [content, expected] : cases) {
    write_file(folder / "cli.toml", content);
    EXPECT_EQ(read_pager_setting(), expected) << content;
  }
  std::filesystem::remove(folder / "cli.toml");
  EXPECT_EQ(read_pager_setting(), "more.com");
}

TEST(FrameTest, PagerCommandSplitsAtAsciiBlanks) {
  const std::pair<const char*, Texts> cases[] = {
      {"less -R", {"less", "-R"}},
      {"more.com", {"less", "-FRX"}},
      {"  \t\n", {}},
      {"", {}},
      {"a\tb\fc\rd", {"a", "b", "c", "d"}},
      {"a\vb", {"a\vb"}},
      {"more.com -x", {"more.com", "-x"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pager_command(text), expected) << text;
}

TEST(FrameTest, StrippingRemovesEveryCsiSequence) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x1b[1;31m[Error]\x1b[0m x", "[Error] x"},
      {"\x1b[2K\rline", "\rline"},
      {"\x1b[K", ""},
      {"plain \x1b", "plain \x1b"},
      {"\x1b[", "\x1b["},
      {"a\x1b]0;title\x07", "a\x1b]0;title\x07"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(style::strip_csi(text), expected);
}

}  // namespace
}  // namespace murv::client
