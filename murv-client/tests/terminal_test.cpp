#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "murv-client/src/console/progress.hpp"
#include "murv-client/tests/cli_run.hpp"

namespace murv::client::testing {
namespace {

struct PtyResult {
  int exit_code = -1;
  std::string output;  // everything the terminal received
};

// Reads the terminal until the child side closes it, then reaps the child.
PtyResult drain(int master, pid_t pid) {
  PtyResult result;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof(buffer));
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the last holder of the terminal is gone
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

PtyResult run_on_terminal(const CliRun& cli, const std::vector<std::string>& args, unsigned short columns = 100) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 30;
  auto env_storage = cli.env_strings();
  env_storage.push_back("TERM=xterm");
  std::vector<std::string> argv_storage{MURV_BIN};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv, envp;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::chdir(cli.work().c_str()) != 0) ::_exit(126);
    ::execve(MURV_BIN, argv.data(), envp.data());
    ::_exit(127);
  }
  return drain(master, pid);
}

// A pager that records its arguments and everything it is given.
std::filesystem::path fake_pager(const CliRun& cli) {
  auto script = cli.root() / "pager.sh";
  base::testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.argv\"\ncat > \"$0.input\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(TerminalTest, LongOutputGoesThroughTheConfiguredPager) {
  CliRun cli;
  auto pager = fake_pager(cli);
  cli.set_pager(pager.string() + " -R");
  PtyResult r = run_on_terminal(cli, {"completions", "bash"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(base::testing::read_file(pager.string() + ".argv"), "-R\n");
  std::string input = base::testing::read_file(pager.string() + ".input");
  EXPECT_NE(input.find("complete -F _murv"), std::string::npos);
  EXPECT_EQ(r.output.find("complete -F _murv"), std::string::npos) << "the script bypassed the pager";
}

TEST(TerminalTest, NoPagerOptionAndRedirectedOutputStartNoPager) {
  CliRun cli;
  auto pager = fake_pager(cli);
  cli.set_pager(pager.string());
  PtyResult direct = run_on_terminal(cli, {"--no-pager", "completions", "bash"});
  EXPECT_EQ(direct.exit_code, 0);
  EXPECT_NE(direct.output.find("complete -F _murv"), std::string::npos);
  RunResult piped = cli.run({"completions", "bash"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_NE(piped.out.find("complete -F _murv"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(pager.string() + ".argv"));
}

TEST(TerminalTest, APagerLeftEarlyEndsTheCommandQuietly) {
  CliRun cli;
  cli.set_pager("head -c 1");
  PtyResult r = run_on_terminal(cli, {"completions", "zsh"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("Broken pipe"), std::string::npos) << r.output;
  EXPECT_LT(r.output.size(), 64u) << r.output;
}

TEST(TerminalTest, ColourOnATerminalOnlyWhileItIsWanted) {
  CliRun cli;
  PtyResult failed = run_on_terminal(cli, {"status"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.output.find("\x1b[1;31m[Error]"), std::string::npos) << failed.output;
  PtyResult help = run_on_terminal(cli, {"--help"});
  EXPECT_NE(help.output.find("\x1b[1;4;33mUsage:"), std::string::npos) << help.output;
  cli.set_env("NO_COLOR", "1");
  PtyResult plain = run_on_terminal(cli, {"status"});
  EXPECT_EQ(plain.output.find("\x1b"), std::string::npos) << plain.output;
}

// Draws one frame of a bar in a child whose standard output is a terminal of the given width.
PtyResult draw_bar_on_terminal(unsigned short columns) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 30;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::unsetenv("NO_COLOR");
    ::setenv("TERM", "xterm", 1);
    auto bar = ProgressBar::create("copying");
    bar->set_total(10, true);
    bar->set_position(5);
    bar->set_unit("files");
    bar->tick();
    {
      auto hidden = suspend_progress();
      auto nested = suspend_progress();
      // While suspended a tick draws nothing.
      bar->tick();
    }
    bar->finish(true);
    ::_exit(0);
  }
  return drain(master, pid);
}

TEST(TerminalTest, ProgressLineDrawsOnAWideTerminalAndClearsWhenFinished) {
  PtyResult r = draw_bar_on_terminal(100);
  ASSERT_EQ(r.exit_code, 0);
  std::string full(10, ' ');
  std::string expected = "\x1b[2K\r[\x1b[97m";
  for (int i = 0; i < 10; ++i) expected += "\u2588";
  expected += "\x1b[0m\x1b[37m          \x1b[0m] 5/10+ files  copying";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  // Drawn once, cleared once by the suspension, once by finishing.
  std::size_t draws = 0;
  for (std::size_t at = 0; (at = r.output.find("5/10+", at)) != std::string::npos; ++at) ++draws;
  EXPECT_EQ(draws, 1u);
  EXPECT_GE(r.output.size() - r.output.rfind("\x1b[2K\r"), 5u);
}

TEST(TerminalTest, ProgressLineStaysOffNarrowTerminalsAndRedirectedOutput) {
  PtyResult narrow = draw_bar_on_terminal(9);
  EXPECT_EQ(narrow.output.find("5/10"), std::string::npos) << narrow.output;

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    auto bar = ProgressBar::create("copying");
    bar->set_total(10);
    bar->tick();
    { auto hidden = suspend_progress(); }
    bar->finish(true);
    ::_exit(0);
  }
  ::close(fds[1]);
  PtyResult piped = drain(fds[0], pid);
  EXPECT_EQ(piped.output, "");
}

TEST(ProgressTest, SpinnerAndBarText) {
  // Rendering alone, no terminal involved.
  auto bar = ProgressBar::create("");
  EXPECT_EQ(bar->render(80), "\u280B");
  bar->set_total(4);
  bar->set_position(1);
  std::string line = bar->render(8);
  EXPECT_NE(line.find("\u2588\u2588\x1b[0m\x1b[37m      \x1b[0m]"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("] 1/4")) << line;
  bar->finish(true);
}

}  // namespace
}  // namespace murv::client::testing
