#include <gtest/gtest.h>

#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/tests/cli_run.hpp"

namespace murv::client::testing {
namespace {

// Every command path of the tree, hidden ones included: each has a help text of its own.
void collect(const CommandSpec& node, std::vector<std::string>& path, std::vector<std::vector<std::string>>& out) {
  out.push_back(path);
  for (const auto& sub : node.subcommands) {
    path.push_back(sub.name);
    collect(sub, path, out);
    path.pop_back();
  }
}

std::string golden_name(const std::vector<std::string>& path, const char* suffix) {
  std::string name = "help/murv";
  for (const auto& part : path) name += "_" + part;
  return name + suffix;
}

TEST(HelpGoldenTest, EveryCommandsShortAndLongHelpMatchesItsGoldenFile) {
  CommandSpec root = build_cli_command();
  std::vector<std::string> path;
  std::vector<std::vector<std::string>> paths;
  collect(root, path, paths);
  CliRun cli;
  for (const auto& p : paths) {
    for (auto [flag, suffix] : {std::pair{"--help", ".txt"}, std::pair{"-h", ".short.txt"}}) {
      std::vector<std::string> args = p;
      args.push_back(flag);
      RunResult r = cli.run(args);
      ASSERT_EQ(r.exit_code, 0) << golden_name(p, suffix) << "\n" << r.err;
      expect_golden(golden_name(p, suffix), r.out);
    }
  }
}

TEST(HelpGoldenTest, MarkdownHelpAndCompletionScriptsMatchTheirGoldenFiles) {
  CliRun cli;
  RunResult markdown = cli.run({"--markdown-help"});
  ASSERT_EQ(markdown.exit_code, 0);
  expect_golden("markdown-help.md", markdown.out);
  for (const char* shell : {"bash", "elvish", "fish", "powershell", "zsh"}) {
    RunResult script = cli.run({"completions", shell});
    ASSERT_EQ(script.exit_code, 0) << shell;
    expect_golden(std::string("completions/") + shell, script.out);
  }
}

// Texts that a golden refresh must never drift from.
TEST(HelpGoldenTest, FixedTextsAppearWhereTheyBelong) {
  CliRun cli;
  struct Case {
    std::vector<std::string> args;
    std::string text;
    bool present;
  };
  const Case cases[] = {
      {{"--help"}, "--silent", false},
      {{"--help"}, "--json", false},
      {{"--help"}, "--markdown-help", false},
      {{"--help"}, "--max-threads", false},
      {{"status", "--help"}, "--unstaged", false},
      {{"status", "--help"}, "walk is performed \u2014 only the tracked dirty flags", true},
      {{"status", "-h"}, "Show current repository status\n\nUsage:", true},
      {{"clone", "--help"}, "- vrnf: Use Zent's Varnfold as the Virtual File System", true},
      {{"clone", "-h"}, "[default: none] [possible values: none, default, vrnf]", true},
      {{"file", "--help"}, "  dump ", false},
      {{"file", "--help"}, "  obliterate ", true},
      {{"auth", "info", "--help"}, "--with-token", false},
      {{"auth", "info", "--help"}, "--with-identity-token", true},
      {{"diff", "-h"}, "-U, --context <n>", true},
      {{"diff", "-h"}, "[default: 3]", true},
      {{"commit", "-h"}, "--link-message <PATH> <MESSAGE>", true},
      {{"history", "-h"}, "--date", false},
      {{"revision", "--help"}, "sync         Synchronize to a given state of a repository [aliases: synchronize]", true},
      {{"shared-store", "list", "-h"}, "--include-instances [<INCLUDE_INSTANCES>]", true},
  };
  for (const auto& c : cases) {
    RunResult r = cli.run(c.args);
    EXPECT_EQ(r.out.find(c.text) != std::string::npos, c.present) << c.args.front() << ": " << c.text << "\n" << r.out;
  }
}

}  // namespace
}  // namespace murv::client::testing
