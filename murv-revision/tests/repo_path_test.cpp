// Repository paths, their case-folded twins, and the parsing of paths from outside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/path/path_parse.hpp"
#include "murv-revision/src/path/repo_path.hpp"

namespace murv::revision {
namespace {

TEST(RepoPathFolding, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Docs/Read.ME", "docs/read.me"},
      {"\xC4\xB0", "i\xCC\x87"},               // capital I with dot: three bytes
      {"\xE2\x84\xAA", "k"},                   // Kelvin sign
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"\xC3\x84" "B", "\xC3\xA4" "b"},
      {"plain/ascii_0-9", "plain/ascii_0-9"},
  };
  for (const auto& [text, folded] : cases) {
    auto path = shared_repo_path_from_text(text);
    EXPECT_EQ(path.text(), text);
    EXPECT_EQ(path.folded(), folded) << text;
  }
}

TEST(RepoPath, RootAndJoins) {
  RepoPath root;
  EXPECT_TRUE(root.is_root());
  EXPECT_EQ(repo_path_file_name(root), "");
  EXPECT_FALSE(repo_path_parent(root));
  auto a = joined_shared_path(root, "a");
  EXPECT_EQ(a.text(), "a");
  EXPECT_EQ(a.folded(), "a");

  auto docs = shared_repo_path_from_text("Docs");
  auto joined = join_repo_path(docs, "Read.ME");
  EXPECT_EQ(joined.text, "Docs/Read.ME");
  EXPECT_EQ(joined.folded, "docs/read.me");
  auto same = join_repo_path(docs, "");
  EXPECT_EQ(same.text, "Docs");
  EXPECT_EQ(same.folded, "docs");

  // A name whose folded form is longer than the name keeps the folded twin in step.
  auto dotted = joined_shared_path(shared_repo_path_from_text("\xC4\xB0"), "X");
  EXPECT_EQ(dotted.folded(), "i\xCC\x87/x");
  auto parent = dotted;
  parent.truncate_to_parent();
  EXPECT_EQ(parent.text(), "\xC4\xB0");
  EXPECT_EQ(parent.folded(), "i\xCC\x87");

  EXPECT_EQ(owned_repo_path_from_parts("a/", "/b").text, "a/b");
  EXPECT_EQ(owned_repo_path_from_parts("a//", "b").text, "a/b");
  EXPECT_EQ(owned_repo_path_from_parts("", "b").text, "b");
  EXPECT_EQ(owned_repo_path_from_parts("a", "").text, "a");
}

TEST(RepoPath, ComponentsAndParents) {
  auto path = shared_repo_path_from_text("a/b/");
  std::vector<std::string_view> parts;
  while (!path.is_root()) parts.push_back(path.next_component());
  EXPECT_THAT(parts, ::testing::ElementsAre("a", "b"));

  auto abc = shared_repo_path_from_text("A/b/C");
  abc.truncate_to_parent();
  EXPECT_EQ(abc.text(), "A/b");
  EXPECT_EQ(abc.folded(), "a/b");
  abc.truncate_to_parent();
  abc.truncate_to_parent();
  EXPECT_TRUE(abc.is_root());

  OwnedRepoPath owned{"a/b", "a/b"};
  EXPECT_EQ(truncate_owned_to_parent(owned).text, "a");
  EXPECT_EQ(truncate_owned_to_parent(owned).text, "");
  EXPECT_EQ(truncate_owned_to_parent(owned).text, "");

  const std::vector<std::tuple<const char*, const char*, std::optional<std::string_view>>> strips = {
      {"a/b/c", "a", "b/c"}, {"a", "a", ""}, {"ab", "a", std::nullopt}, {"A/b", "a", std::nullopt},
      {"a/b", "", "a/b"},
  };
  for (const auto& [text, base, rest] : strips) {
    EXPECT_EQ(strip_repo_path_prefix(shared_repo_path_from_text(text), base), rest) << text << " " << base;
  }
}

TEST(RepoPath, RelationsTable) {
  struct Case {
    const char* a;
    const char* b;
    bool related;
    bool nested_folded;
    bool contains;
  };
  const std::vector<Case> cases = {
      {"", "x", true, true, false},     {"", "", true, false, true},      {"a", "a/b", true, true, true},
      {"a/b", "a", true, true, false},  {"a", "ab", false, false, false}, {"a", "a", true, false, true},
      {"A", "a", false, false, false},  {"A", "a/b", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    auto a = shared_repo_path_from_text(c.a);
    auto b = shared_repo_path_from_text(c.b);
    EXPECT_EQ(repo_paths_related(a, b), c.related);
    EXPECT_EQ(repo_paths_nested_folded(a, b), c.nested_folded);
    EXPECT_EQ(repo_path_contains(a, b), c.contains);
  }
  // A cut inside a multi-byte character is no boundary.
  EXPECT_FALSE(paths_related("\xC3\xA4", "\xC3"));
}

TEST(RepoPath, NaturalAndTreeOrder) {
  std::vector<std::string> names = {"a.b", "a/b", "a-b", "a", "A"};
  auto sorted = [&](auto compare) {
    std::vector<RepoPath> paths;
    for (const auto& n : names) paths.push_back(shared_repo_path_from_text(n));
    std::sort(paths.begin(), paths.end(), [&](const RepoPath& x, const RepoPath& y) { return compare(x, y) < 0; });
    std::vector<std::string> out;
    for (const auto& p : paths) out.emplace_back(p.text());
    return out;
  };
  EXPECT_THAT(sorted(repo_path_cmp), ::testing::ElementsAre("A", "a", "a-b", "a.b", "a/b"));
  EXPECT_THAT(sorted(repo_path_cmp_folded), ::testing::ElementsAre("A", "a", "a/b", "a-b", "a.b"));
}

TEST(ParseRepoPath, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> path;  // none: InvalidPath
    std::string invalid = "";
  };
  const std::vector<Case> cases = {
      {"src\\main.c", "src/main.c"},
      {"./docs//a.txt", "docs/a.txt"},
      {"/a/b/", "a/b"},
      {"\\a\\b\\", "a/b"},
      {"", ""},
      {".", ""},
      {"./", ""},
      {"././a", "a"},
      {"...", "..."},
      {"a..b", "a..b"},
      {"Caf\xC3\xA9/\xC3\x84", "Caf\xC3\xA9/\xC3\x84"},
      {"C:\\x", std::nullopt, "C:\\x"},
      {"c:", std::nullopt, "c:"},
      {"/C:/x", std::nullopt, "/C:/x"},
      {"a/../b", std::nullopt, "a/../b"},
      {"../a", std::nullopt, "../a"},
      {"a/./b", std::nullopt, "a/./b"},
      {"a/.", std::nullopt, "a/."},
      {std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_repo_path(c.text);
    if (c.path) {
      ASSERT_TRUE(parsed) << parsed.error().message();
      EXPECT_EQ(parsed->text(), *c.path);
    } else {
      ASSERT_FALSE(parsed);
      auto* invalid = parsed.error().get_if<error_set::InvalidPath>();
      ASSERT_NE(invalid, nullptr);
      EXPECT_EQ(invalid->inner.path, c.invalid);
    }
  }
  EXPECT_EQ(parse_repo_path("Src/A")->folded(), "src/a");
}

TEST(NormalizeNativePath, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\\\?\\C:\\x\\y", "C:/x/y"}, {"C:\\a\\.\\b\\..\\c", "C:/a/c"}, {"C:/x/..", "C:"},
      {"C:/../x", "C:/x"},           {"/../a", "/a"},                  {"/..", "/.."},
      {"a/b/../../..", ".."},        {"./a/.", "a"},                   {".", "."},
      {"./", ""},                    {"a/b/", "a/b/"},                 {"a/b/../", "a"},
      {"/work//repo/./x", "/work/repo/x"},
  };
  for (const auto& [input, output] : cases) {
    std::string text = input;
    normalize_native_path(text);
    EXPECT_EQ(text, output) << input;
  }
}

TEST(RelativeRepoPath, Table) {
  struct Case {
    const char* path;
    std::optional<std::string_view> working_directory;
    std::optional<std::string> expected;  // none: InvalidPath
  };
  const std::string_view base = "/work/Repo";
  const std::vector<Case> cases = {
      {"/work/Repo/Src/Main.c", std::nullopt, "Src/Main.c"},
      {"/work/Repo", std::nullopt, ""},
      {"/work/Repo/", std::nullopt, ""},
      {"/work/Repo/./a//b/", std::nullopt, "a/b"},
      {"/work/Other/x", std::nullopt, std::nullopt},
      {"/work/Repository/x", std::nullopt, std::nullopt},
      // Another spelling of the folder is another folder here.
      {"/work/repo/x", std::nullopt, std::nullopt},
      {"sub/a.txt", "/work/Repo", "sub/a.txt"},
      {"../x", "/work/Repo/sub", "x"},
      {"../../x", "/work/Repo/sub", std::nullopt},
      {"", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"/work/Repo/\xC3\x84/\xC3\xA9", std::nullopt, "\xC3\x84/\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto relative = relative_repo_path(base, c.path, c.working_directory);
    if (c.expected) {
      ASSERT_TRUE(relative) << relative.error().message();
      EXPECT_EQ(relative->text, *c.expected);
    } else {
      ASSERT_FALSE(relative);
      EXPECT_TRUE(relative.error().holds<error_set::InvalidPath>());
    }
  }
  auto not_utf8 = absolute_call_path("/a/\xff");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().get_if<error_set::InvalidPath>()->inner.path, "/a/\xEF\xBF\xBD");
}

TEST(RelativeRepoPath, RelativeArgumentsWithoutAWorkingDirectoryUseTheCurrentOne) {
  auto current = current_dir_or_error();
  ASSERT_TRUE(current);
  auto relative = relative_repo_path(*current, "x/y");
  ASSERT_TRUE(relative) << relative.error().message();
  EXPECT_EQ(relative->text, "x/y");
}

}  // namespace
}  // namespace murv::revision
