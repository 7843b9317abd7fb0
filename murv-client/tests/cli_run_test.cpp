#include <gtest/gtest.h>

#include "murv-client/tests/cli_run.hpp"

namespace murv::client::testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::vector<std::string> out_has;  // substrings of standard output
  std::vector<std::string> err_has;  // substrings of standard error
  bool out_empty = false;
  bool err_empty = false;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class CliRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(CliRunTest, ExitCodeAndOutputs) {
  const RunCase& c = GetParam();
  CliRun cli;
  RunResult r = cli.run(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
  for (const auto& part : c.out_has) EXPECT_TRUE(contains(r.out, part)) << "stdout lacks: " << part << "\n" << r.out;
  for (const auto& part : c.err_has) EXPECT_TRUE(contains(r.err, part)) << "stderr lacks: " << part << "\n" << r.err;
  if (c.out_empty) {
    EXPECT_EQ(r.out, "");
  }
  if (c.err_empty) {
    EXPECT_EQ(r.err, "");
  }
  // Output to pipes carries no escape sequences, whatever the command.
  EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;
  EXPECT_FALSE(contains(r.err, "\x1b")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRunTest,
    ::testing::Values(
        RunCase{"long_help", {"--help"}, 0, {"Usage: murv [OPTIONS] [COMMAND]", "  sync ", "[aliases: synchronize]"}, {}, false, true},
        RunCase{"short_help", {"-h"}, 0, {"Usage: murv [OPTIONS] [COMMAND]", "shared-store"}, {}, false, true},
        RunCase{"help_subcommand", {"help", "status"}, 0, {"Pass `--scan` to walk the filesystem", "Usage: murv status"}, {}, false, true},
        RunCase{"nested_help_subcommand", {"branch", "help", "merge"}, 0, {"Usage: murv branch merge"}, {}, false, true},
        RunCase{"version", {"--version"}, 0, {"murv 0.1.0\n"}, {}, false, true},
        RunCase{"short_version", {"-V"}, 0, {"murv 0.1.0\n"}, {}, false, true},
        RunCase{"version_below_root", {"status", "--version"}, 2, {}, {"unexpected argument '--version'"}, true},
        RunCase{"markdown_help", {"--markdown-help"}, 0, {"# Command-Line Help for `murv`\n\nThis document contains the help content for the `murv` command-line program.\n\n**Command Overview:**\n"}, {}, false, true},
        RunCase{"markdown_help_after_command", {"status", "--markdown-help"}, 2, {}, {"unexpected argument '--markdown-help'"}, true},
        RunCase{"no_command", {}, 2, {"Usage: murv [OPTIONS] [COMMAND]"}, {}, false, true},
        RunCase{"unknown_option", {"--bogus"}, 2, {}, {"error: unexpected argument '--bogus' found", "Usage: murv"}, true},
        RunCase{"unknown_command", {"frobnicate"}, 2, {}, {"unrecognized subcommand 'frobnicate'"}, true},
        RunCase{"group_alone_prints_help_on_stderr", {"service"}, 2, {}, {"Manage the repository in a service process", "Usage: murv service"}, true},
        RunCase{"group_with_option_needs_subcommand", {"logfile", "--json"}, 2, {}, {"requires a subcommand"}, true},
        RunCase{"bad_log_level", {"--log-level", "verbose", "status"}, 1, {}, {"Error: Log level 'verbose' is not valid. Choose one of [trace, debug, info, warn, error]."}, true},
        RunCase{"command_not_available_text", {"status"}, 1, {}, {"[Error] Operation not supported: `murv status` is not available yet"}, true},
        RunCase{"command_not_available_json", {"--json", "branch", "switch", "main"}, 1,
                {"{\"tagName\":\"complete\",\"data\":{\"status\":9,\"error\":{\"errorCode\":9,\"message\":\"Operation not supported: `murv branch switch` is not available yet\",\"traceLocations\":[]}}}\n"}, {}, false, true},
        RunCase{"json_after_command", {"status", "-j"}, 1, {"\"errorCode\":9"}, {}, false, true},
        RunCase{"log_level_any_case", {"--log-level", "WARN", "status"}, 1, {}, {"not available yet"}, true},
        RunCase{"stats_separate_word_is_a_command", {"--stats", "2", "status"}, 2, {}, {"unrecognized subcommand '2'"}, true},
        RunCase{"time_after_failure", {"-t", "status"}, 1, {"Executed in "}, {"not available yet"}},
        RunCase{"logfile_location", {"logfile", "info"}, 0, {"Location: ", "Zentory/murv/logs"}, {}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliRunTest, CompletionsGoToAPerShellFileAndFailuresAreReported) {
  CliRun cli;
  auto folder = cli.root() / "completions" / "nested";
  RunResult written = cli.run({"completions", "fish", folder.string()});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_TRUE(std::filesystem::exists(folder / "murv.fish"));
  EXPECT_FALSE(std::filesystem::exists(folder / "murv.ps1"));

  // A file where the folder should be: the failure is reported and the command fails.
  base::testing::write_file(cli.root() / "blocked", "x");
  RunResult blocked = cli.run({"completions", "bash", (cli.root() / "blocked").string()});
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_TRUE(contains(blocked.err, "cannot write completion script")) << blocked.err;

  RunResult bad_shell = cli.run({"completions", "Zsh"});
  EXPECT_EQ(bad_shell.exit_code, 2);
  EXPECT_TRUE(contains(bad_shell.err, "[possible values: bash, elvish, fish, powershell, zsh]")) << bad_shell.err;
}

TEST(CliRunTest, ForcedColourReachesAPipe) {
  CliRun cli;
  cli.set_env("CLICOLOR_FORCE", "1");
  RunResult r = cli.run({"status"});
  EXPECT_TRUE(contains(r.err, "\x1b[1;31m[Error]")) << r.err;
}

}  // namespace
}  // namespace murv::client::testing
