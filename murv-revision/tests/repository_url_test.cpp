// Repository URLs and the URL parser under them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/repository/repository_url.hpp"
#include "murv-revision/src/url/url.hpp"

namespace murv::revision {
namespace {

TEST(RepositoryUrl, Table) {
  struct Case {
    const char* text;
    bool bare;
    std::optional<RepositoryUrl> expected;  // none: "Invalid URL"
  };
  const std::vector<Case> cases = {
      {"murvs://server/team/game/", false, RepositoryUrl{"murvs://server", "team/game"}},
      {"server:7000/game", false, RepositoryUrl{"murvs://server:7000", "game"}},
      {"murv://user:secret@host:41337/a/b?x=1#frag", false, RepositoryUrl{"murv://host:41337", "a/b"}},
      {"grpcs://Host.Example/My Game", false, RepositoryUrl{"grpcs://Host.Example", "My%20Game"}},
      {"MURVS://h/x", false, RepositoryUrl{"murvs://h", "x"}},
      {"murvs://h/a/./b/../c", false, RepositoryUrl{"murvs://h", "a/c"}},
      {"murvs://h/a%2Fb", false, RepositoryUrl{"murvs://h", "a%2Fb"}},
      {"https://h:443/x", false, RepositoryUrl{"https://h", "x"}},
      {"murvs://[::1]:9/x", false, RepositoryUrl{"murvs://[::1]:9", "x"}},
      {"game", true, RepositoryUrl{"", "game"}},
      {"", true, RepositoryUrl{"", ""}},
      {"my game", true, RepositoryUrl{"", "my game"}},
      {"murvs://server/game", true, RepositoryUrl{"murvs://server", "game"}},
      {"murvs://server", false, std::nullopt},
      {"murvs://server/", false, std::nullopt},
      {"murvs://server///", false, std::nullopt},
      {"game", false, std::nullopt},
      {"murvs:///game", false, std::nullopt},
      {"murvs://:7/game", false, std::nullopt},
      {"murvs://h:99999/game", false, std::nullopt},
      {"murvs://h:7x/game", false, std::nullopt},
      {"murvs://h<i/game", false, std::nullopt},
      {"1murvs://h/game", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_repository_url(c.text, c.bare);
    if (c.expected) {
      ASSERT_TRUE(parsed) << parsed.error().message();
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_TRUE(parsed.error().is_internal());
      EXPECT_THAT(parsed.error().message(), ::testing::StartsWith("Invalid URL"));
    }
  }
}

TEST(UrlParser, KeepsWhatTheStandardKeeps) {
  auto url = parse_url("  murv://u%41:p@h/p?q#f \n");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme, "murv");
  EXPECT_EQ(url->username, "u%41");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "h");
  EXPECT_EQ(url->path, "/p");
  EXPECT_EQ(url->query, "q");
  EXPECT_EQ(url->fragment, "f");
  auto tabbed = parse_url("murvs://se\trver/ga\nme");
  ASSERT_TRUE(tabbed);
  EXPECT_EQ(*tabbed->host, "server");
  EXPECT_EQ(tabbed->path, "/game");
  auto trailing_dot = parse_url("murvs://h/a/..");
  ASSERT_TRUE(trailing_dot);
  EXPECT_EQ(trailing_dot->path, "/");
  auto special_case = parse_url("HTTP://ExAmple.COM:80");
  ASSERT_TRUE(special_case);
  EXPECT_EQ(*special_case->host, "example.com");
  EXPECT_EQ(special_case->port, std::nullopt);
  EXPECT_EQ(special_case->path, "/");
}

}  // namespace
}  // namespace murv::revision
