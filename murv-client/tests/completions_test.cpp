#include <gtest/gtest.h>

#include "murv-client/tests/cli_run.hpp"

namespace murv::client::testing {
namespace {

// Runs a shell command line, returning its exit code and combined output.
std::pair<int, std::string> shell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool have(const char* program) { return shell(std::string("command -v ") + program).first == 0; }

struct SyntaxCase {
  const char* shell;
  const char* file;
  const char* checker;  // {} is the script's path
};

// The editor module exists only in an interactive elvish; a stand-in lets the script compile and run.
constexpr const char* elvish_editor_stand_in =
    "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) &complex-candidate~={|text &display=''| put $text}])\n";

std::filesystem::path with_elvish_editor(const std::filesystem::path& script, const std::string& tail) {
  auto wrapped = script.parent_path() / "wrapped.elv";
  base::testing::write_file(wrapped, elvish_editor_stand_in + base::testing::read_file(script) + tail);
  return wrapped;
}

TEST(CompletionsTest, ScriptsPassEachShellsSyntaxCheck) {
  CliRun cli;
  auto folder = cli.root() / "scripts";
  const SyntaxCase cases[] = {
      {"bash", "murv.bash", "bash -n {}"},
      {"zsh", "_murv", "zsh -n {}"},
      {"fish", "murv.fish", "fish -n {}"},
      {"elvish", "murv.elv", "elvish -compileonly {}"},
  };
  for (const auto& c : cases) {
    RunResult r = cli.run({"completions", c.shell, folder.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string program(c.checker, std::string_view(c.checker).find(' '));
    if (!have(program.c_str())) {
      ADD_FAILURE() << program << " is not installed (scripts/packages.txt lists it)";
      continue;
    }
    auto script = folder / c.file;
    if (std::string_view(c.shell) == "elvish") script = with_elvish_editor(script, "");
    std::string command = c.checker;
    command.replace(command.find("{}"), 2, "'" + script.string() + "'");
    auto [code, output] = shell(command);
    EXPECT_EQ(code, 0) << c.shell << ":\n" << output;
  }
}

TEST(CompletionsTest, BashAndFishOfferTheNextWords) {
  CliRun cli;
  auto folder = cli.root() / "scripts";
  ASSERT_EQ(cli.run({"completions", "bash", folder.string()}).exit_code, 0);
  ASSERT_EQ(cli.run({"completions", "fish", folder.string()}).exit_code, 0);
  ASSERT_EQ(cli.run({"completions", "elvish", folder.string()}).exit_code, 0);
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case bash_cases[] = {
      {"murv bra", "branch"},
      {"murv branch mer", "merge"},
      {"murv branch merge res", "resolve"},
      {"murv clone --vfs v", "vrnf"},
      {"murv --json stat", "status"},
      {"murv shared-store list --inc", "--include-instances"},
  };
  std::string bash_script = (folder / "murv.bash").string();
  for (const auto& c : bash_cases) {
    auto [code, output] = shell("bash -c 'source \"" + bash_script + "\"; COMP_WORDS=(" + c.line +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _murv; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(c.expected + "\n"), std::string::npos) << c.line << " ->\n" << output;
  }
  // Elvish leaves the filtering by prefix to its editor: the completer offers the node's words.
  for (const auto& [words, expected] : std::vector<std::pair<std::string, std::string>>{
           {"murv bra", "branch"}, {"murv branch mer", "merge"}, {"murv file dependency a", "add"}}) {
    std::string quoted;
    std::size_t start = 0;
    for (std::size_t end; start <= words.size(); start = end + 1) {
      end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      quoted += " '" + words.substr(start, end - start) + "'";
    }
    auto script = with_elvish_editor(folder / "murv.elv", "$edit:completion:arg-completer[murv]" + quoted + "\n");
    auto [code, output] = shell("elvish '" + script.string() + "'");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(" " + expected + "\n"), std::string::npos) << words << " ->\n" << output;
  }
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  std::string fish_script = (folder / "murv.fish").string();
  for (const auto& c : bash_cases) {
    auto [code, output] = shell("fish -c 'source \"" + fish_script + "\"; complete -C \"" + c.line + "\"'");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.line << " ->\n" << output;
  }
}

}  // namespace
}  // namespace murv::client::testing
